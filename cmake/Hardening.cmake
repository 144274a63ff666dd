# Hardening for everything built here, as Debian's own packages are built
# (dpkg-buildflags): fortified libc calls, a strong stack protector, and
# relocations resolved and made read-only at start (-z relro -z now).
#
# _FORTIFY_SOURCE needs optimisation, so a Debug build goes without it. The
# sanitizer build leaves it out too: its interceptors and the fortified calls
# check the same things twice.
if(NOT VEMLO_SANITIZE)
  add_compile_options(
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
    -fstack-protector-strong
    -Wformat
    -Werror=format-security)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
