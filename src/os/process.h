// What the operating system tells about the running process, and the
// settings the tool makes of it: the folder it works in, its executable, the
// words and the meaning of its error numbers, local times, numbers from its
// random source, its memory kept out of crash dumps and its size limit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/system_error.h"

namespace pwmigrate::os {

// The character that joins a folder and a file name.
extern const char kPathSeparator;

// The exit code of a process that an interrupt (Ctrl-C) ended, where the
// tool gives it one: 130 on Windows (os/interrupts.h); none here, where the
// process ends by the signal (a shell shows 128 plus its number).
extern const std::optional<unsigned long> kInterruptExitCode;

// The arguments after the program's name, as UTF-8 (on Windows from the
// wide command line, so that no code page changes a folder's name).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// What in a folder's name would make Windows take it for another folder.
struct FolderNameProblem {
  enum class Kind {
    kEndsInDotOrBlank,  // a name in it ends in a dot or a blank, which Windows strips
    kDriveRelative,     // "C:", "C:Quorvel": counted from that drive's current folder
  };
  Kind kind;
  // The name that ends so; the folder that the drive-relative form means.
  std::string shown;
};

// Makes folder the folder the run works in, as if it had been started there:
// here the process's current folder. On Windows the folder fully resolved
// (absolute, "." and ".." resolved), held open so that, like a current
// folder, it cannot be renamed or removed, and given by WorkingFolder; every
// file is then opened by its absolute "\\?\" path, never through the
// current-folder call, which strips a final dot or blank from a name and
// limits the path's length. Returns, entering nothing, what in the name
// would make Windows take it for another folder (never here). Throws
// SystemError when the folder cannot be entered.
std::optional<FolderNameProblem> EnterFolder(const std::string& folder);

// Keeps the process's memory, which holds every password of the settings
// file, out of crash dumps: no core file here (the core size limit is 0 and
// the process is not dumpable), no heap in an error report on Windows. First
// thing in main; what cannot be set stays as it was.
void KeepMemoryOutOfDumps() noexcept;

// A write past the limit of a file's size (ulimit -f) fails with EFBIG, a
// cause like a full disk, instead of ending the process by SIGXFSZ before
// anything is told; Windows has no such signal. First thing in main.
void FailWritesPastTheSizeLimit() noexcept;

// The folder the run works in: the one EnterFolder entered, else the current
// folder as the system reports it, of any length (UTF-8 on Windows). Throws
// SystemError when the system cannot report one (for example, it was
// deleted).
std::string WorkingFolder();

// What the system calls an error number, for a cause that names it: its
// symbolic name here ("EIO"), which no locale translates; the system's own
// words on Windows, in the language of the system. Never empty.
std::string SystemErrorText(int code);

// Whether a failed call was about reading or writing, which decides how a
// missing permission is worded.
enum class Access { kRead, kWrite };

// What an error number means to the operator (Cause::kOther when nothing
// particular).
Cause CauseOf(int code, Access access);

// The SystemError of a failed call, its cause read from the number.
inline SystemError SystemErrorOf(std::string operation, std::string path, int code, Access access) {
  return SystemError(std::move(operation), std::move(path), code, CauseOf(code, access));
}

// A moment in the local time of the system.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// A file's modification time as FileIdentity::modified gives it.
LocalTime LocalTimeOf(std::int64_t modified);
LocalTime LocalTimeNow();
// "2027-01-02-140312": a time in a file's name, which sorts as the time does.
inline std::string TimeInName(const LocalTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d%02d%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

// 64 bits that another account cannot foresee, from the system's random
// source (a call, not a processor instruction that costs tens of
// microseconds in some virtual machines), for names no other program may
// take first.
std::uint64_t UnforeseeableNumber();

// The file name of the running executable, without its folder, as UTF-8.
std::string ExecutableFileName();

// address relative to the executable's load address; 0 for nullptr.
std::uintptr_t OffsetInExecutable(const void* address);

}  // namespace pwmigrate::os
