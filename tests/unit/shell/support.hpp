// Shared by the bridge tests: reading the case tables and making calls.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/ipc.hpp"
#include "text/json.hpp"

namespace vemlo::bridge_test {

using shell::Json;

inline Json read_data(const std::string& name) {
  std::ifstream in(std::string(VEMLO_TEST_DATA_DIR) + "/" + name);
  if (!in) throw std::runtime_error("cannot open test data " + name);
  return Json::parse(in);
}

// {"$bytes": [..]} is a bytes payload and {"$number": "TEXT"} the number that
// TEXT parses to, anywhere in a payload.
inline Json expand_numbers(const Json& value) {
  if (value.is_object() && value.size() == 1 && value.contains("$number")) {
    return Json::parse(value["$number"].get<std::string>());
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) out[key] = expand_numbers(item);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(expand_numbers(item));
    return out;
  }
  return value;
}

// The JSON text a page would send for a case's payload, each {"$number": TEXT}
// written as TEXT itself.
inline std::string payload_text(const Json& value) {
  if (value.is_object() && value.size() == 1 && value.contains("$number")) return value["$number"].get<std::string>();
  std::string text;
  if (value.is_object()) {
    for (const auto& [key, item] : value.items())
      text += (text.empty() ? "" : ",") + Json(key).dump() + ":" + payload_text(item);
    return "{" + text + "}";
  }
  if (value.is_array()) {
    for (const auto& item : value) text += (text.empty() ? "" : ",") + payload_text(item);
    return "[" + text + "]";
  }
  return value.dump();
}

inline shell::Payload payload_of(const Json& value) {
  if (value.is_object() && value.size() == 1 && value.contains("$bytes")) {
    return value["$bytes"].get<shell::Bytes>();
  }
  return expand_numbers(value);
}

// Every answer a call received.
struct Answers {
  std::shared_ptr<std::vector<shell::CommandResult>> list = std::make_shared<std::vector<shell::CommandResult>>();
  shell::Responder responder() const {
    return shell::Responder([list = list](shell::CommandResult result) { list->push_back(std::move(result)); });
  }
};

inline shell::Invoke make_invoke(std::string command, shell::Payload payload, const Answers& answers) {
  shell::Invoke invoke;
  invoke.command = std::move(command);
  invoke.payload = std::move(payload);
  invoke.caller = shell::Caller{"main", "main", std::nullopt};
  invoke.responder = answers.responder();
  return invoke;
}

inline std::string describe(const shell::CommandResult& result) {
  return result ? "value " + shell::to_json_text(*result) : "error \"" + result.error() + "\"";
}

// Two floats are the same value; NaN never occurs here.
inline bool same_float(float a, float b) { return a == b && std::signbit(a) == std::signbit(b); }

}  // namespace vemlo::bridge_test
