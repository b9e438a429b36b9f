// The process's standard handles as channels for the console.
#pragma once

#include <memory>

#include "os/channel.h"

namespace pwmigrate::os {

class StandardHandles {
 public:
  // Make one, first thing in main, before any file is opened. A write to a
  // closed pipe becomes an error (never a silent death), and a standard handle
  // that is missing at start-up stays missing: its number is reserved so that
  // no file opened later can take its place, and every read or write on it
  // fails with the system's "bad handle" error.
  StandardHandles();
  StandardHandles(const StandardHandles&) = delete;
  StandardHandles& operator=(const StandardHandles&) = delete;
  ~StandardHandles();

  Channel& input();
  Channel& output();
  Channel& error();

  // False where nobody can answer standard input: it is a console in a
  // window station that no one sees (Windows: one without WSF_VISIBLE, where
  // a deployment agent running as SYSTEM starts its programs). True here.
  bool InputCanBeAnswered();

 private:
  struct Channels;
  std::unique_ptr<Channels> channels_;
};

}  // namespace pwmigrate::os
