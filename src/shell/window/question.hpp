#pragma once
// A yes-or-no question in the window's notice strip: the reader's answer
// decides, and nothing waits on a dialog.
#include <functional>
#include <string>

namespace vemlo::shell {

struct ShellWindow;

struct Question {
  std::string text;  // in the reader's language
  std::string yes;   // the buttons' labels, which are also their accessible names
  std::string no;
  // Called once: true for yes; false for no, or when the strip goes without
  // an answer (the window closed).
  std::function<void(bool)> answered;
};

// Shows `question` below the notices already there.
void ask_in_notice(ShellWindow& entry, Question question);

}  // namespace vemlo::shell
