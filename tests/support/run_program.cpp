#include "tests/support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace pwmigrate::testing_support {
namespace {

std::vector<std::string> CommandLine(const std::string& other_program) {
  if (!other_program.empty()) return {other_program};
  std::vector<std::string> argv;
  std::istringstream runner(TestSetting("PWMIGRATE_RUNNER"));
  for (std::string word; runner >> word;) argv.push_back(word);
  argv.push_back(TestSetting("PWMIGRATE_EXE"));
  return argv;
}

void Pipe(int ends[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

void Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

[[noreturn]] void ChildFail() { ::_exit(127); }

// The locale that RunningProgram starts pwmigrate.exe in for the C locale.
constexpr const char* kWineLocaleForC = "C.UTF-8";

}  // namespace

std::string TestSetting(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) return value;
  const std::pair<const char*, const char*> built[] = {
      {"PWMIGRATE_EXE", PWMIGRATE_BUILT_EXE},
      {"PWMIGRATE_FAULT_SHIM", PWMIGRATE_BUILT_FAULT_SHIM},
      {"PWMIGRATE_REPLACE_ONCE", PWMIGRATE_BUILT_REPLACE_ONCE},
      {"PWMIGRATE_GUIDE", PWMIGRATE_SOURCE_GUIDE}};
  for (const auto& [setting, path] : built) {
    if (name == setting) return path;
  }
  return {};
}

std::filesystem::path FolderFor(const RunOptions& options) {
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  const std::string path = temp.string();
  if (!ProgramIsWindowsExe() ||
      std::all_of(path.begin(), path.end(), [](char c) { return (c & 0x80) == 0; })) {
    return temp;
  }
  std::string locale = kWineLocaleForC;
  for (const std::string& setting : options.environment) {
    if (setting.starts_with("LC_ALL=") && setting != "LC_ALL=C") locale = setting.substr(7);
  }
  const locale_t installed = ::newlocale(LC_CTYPE_MASK, locale.c_str(), locale_t{});
  const bool utf8 =
      installed != locale_t{} && std::string(::nl_langinfo_l(CODESET, installed)) == "UTF-8";
  if (installed != locale_t{}) ::freelocale(installed);
  return utf8 ? temp : std::filesystem::path(P_tmpdir);
}

std::string ProgramFileName() {
  return std::filesystem::path(TestSetting("PWMIGRATE_EXE")).filename().string();
}

bool ProgramIsWindowsExe() { return ProgramFileName().ends_with(".exe"); }

std::string ProgramPath(const std::string& path) {
  if (!ProgramIsWindowsExe()) return path;
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

std::string ProgramPathForScripts(const std::string& path) {
  std::string encoded;
  for (const char c : ProgramPath(path)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > ' ' && byte <= '~' && byte != '%') {
      encoded += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      encoded += hex;
    }
  }
  return encoded;
}

namespace {

// A copy of the file at path in folder, for another account, which may not
// reach the build tree (a clone in root's home, a folder only its owner may
// enter).
std::string Reachable(const std::string& path, const TempDir& folder) {
  const std::string copy = folder.File(std::filesystem::path(path).filename().string());
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms(0755));
  return copy;
}

}  // namespace

RunningProgram::RunningProgram(const RunOptions& options) : options_(options) {
  std::vector<std::string> argv_strings = CommandLine(options.program);
  if (options.user) {
    std::filesystem::permissions(scratch_.path(), std::filesystem::perms(0755));
    argv_strings.back() = Reachable(argv_strings.back(), scratch_);
    for (std::string& entry : options_.environment) {
      if (entry.starts_with("LD_PRELOAD=")) {
        entry = "LD_PRELOAD=" + Reachable(entry.substr(11), scratch_);
      }
    }
  }
  argv_strings.insert(argv_strings.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (const std::string& arg : argv_strings) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The test's own environment (PATH, an emulator's settings), then the case's.
  std::vector<std::string> env_strings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!text.starts_with("LC_") && !text.starts_with("LANG=")) env_strings.push_back(text);
  }
  env_strings.insert(env_strings.end(), options_.environment.begin(), options_.environment.end());
  // Wine reads paths, the arguments and the environment in the locale's
  // character set: in the C locale a letter outside ASCII of a folder (a
  // clone's path) reaches the program as other characters. C.UTF-8 is the
  // same Windows locale to Wine (code pages 1252 and 437), with UTF-8 paths.
  if (options.program.empty() && ProgramIsWindowsExe()) {
    std::replace(env_strings.begin(), env_strings.end(), std::string("LC_ALL=C"),
                 "LC_ALL=" + std::string(kWineLocaleForC));
  }
  std::vector<char*> envp;
  for (const std::string& entry : env_strings) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  const std::string input_file = scratch_.File("stdin");
  const std::string output_file = scratch_.File("stdout");
  WriteBytes(input_file, options.input == Input::kText ? options.input_bytes : "");
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2];
  Pipe(err_pipe);
  if (options.input == Input::kOpenPipe) Pipe(in_pipe);
  if (options.output == Output::kPipe || options.output == Output::kClosedPipe) Pipe(out_pipe);
  if (options.output == Output::kClosedPipe) Close(out_pipe[0]);
  if (options.output == Output::kTerminal) {
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&out_pipe[0], &out_pipe[1], nullptr, &raw, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    ::fcntl(out_pipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(out_pipe[1], F_SETFD, FD_CLOEXEC);
  }

  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    if (::chdir(options.working_dir.c_str()) != 0) ChildFail();
    if (options.delete_working_dir && ::rmdir(options.working_dir.c_str()) != 0) ChildFail();
    switch (options.input) {
      case Input::kText: {
        const int fd = ::open(input_file.c_str(), O_RDONLY);
        if (fd < 0 || ::dup2(fd, 0) < 0) ChildFail();
        break;
      }
      case Input::kClosed:
        ::close(0);
        break;
      case Input::kOpenPipe:
        if (::dup2(in_pipe[0], 0) < 0) ChildFail();
        break;
      case Input::kFolder: {
        const int fd = ::open(".", O_RDONLY | O_DIRECTORY);
        if (fd < 0 || ::dup2(fd, 0) < 0) ChildFail();
        break;
      }
      case Input::kWriteOnly: {
        const int fd = ::open(input_file.c_str(), O_WRONLY);
        if (fd < 0 || ::dup2(fd, 0) < 0) ChildFail();
        break;
      }
    }
    int out_fd = -1;
    switch (options.output) {
      case Output::kPipe:
      case Output::kClosedPipe:
      case Output::kTerminal:
        out_fd = out_pipe[1];
        break;
      case Output::kFile:
        out_fd = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        break;
      case Output::kDevFull:
        out_fd = ::open("/dev/full", O_WRONLY);
        break;
      case Output::kReadOnly:
        out_fd = ::open(output_file.c_str(), O_RDONLY | O_CREAT, 0600);
        break;
    }
    if (out_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_pipe[1], 2) < 0) ChildFail();
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGHUP, options.ignore_hangup ? SIG_IGN : SIG_DFL);
    if (options.allow_core_dumps) {
      const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
      ::setrlimit(RLIMIT_CORE, &unlimited);
    }
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ChildFail();
    }
    if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 ||
                         ::setuid(*options.user) != 0)) {
      ChildFail();
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::execvpe(argv[0], argv.data(), envp.data());
    ChildFail();
  }

  Close(err_pipe[1]);
  Close(out_pipe[1]);
  Close(in_pipe[0]);
  err_ = err_pipe[0];
  out_ = out_pipe[0];
  in_ = in_pipe[1];
  if (in_ >= 0 && ::write(in_, options.input_bytes.data(), options.input_bytes.size()) !=
                      static_cast<ssize_t>(options.input_bytes.size())) {
    throw std::runtime_error("write to stdin pipe failed");
  }
}

RunningProgram::~RunningProgram() {
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  Close(in_);
  Close(out_);
  Close(err_);
}

void RunningProgram::Signal(int signal) { ::kill(child_, signal); }

void RunningProgram::CloseInput() { Close(in_); }

bool RunningProgram::ReadAvailable(int timeout_ms, int exit_fd) {
  std::vector<pollfd> fds;
  for (const int fd : {err_, out_, exit_fd}) {
    if (fd >= 0) fds.push_back({fd, POLLIN, 0});
  }
  if (fds.empty() || ::poll(fds.data(), fds.size(), timeout_ms) <= 0) return false;
  bool exited = false;
  for (const pollfd& ready : fds) {
    if (ready.revents == 0) continue;
    if (ready.fd == exit_fd) {
      exited = true;
      continue;
    }
    char buffer[4096];
    const ssize_t got = ::read(ready.fd, buffer, sizeof buffer);
    int& fd = ready.fd == err_ ? err_ : out_;
    if (got <= 0) {
      Close(fd);
      continue;
    }
    (ready.fd == err_ ? result_.err : result_.out).append(buffer, static_cast<std::size_t>(got));
  }
  return exited;
}

void RunningProgram::ReadWhatIsLeft() {
  for (int* fd : {&out_, &err_}) {
    if (*fd < 0) continue;
    ::fcntl(*fd, F_SETFL, ::fcntl(*fd, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(*fd, buffer, sizeof buffer)) > 0) {
      (fd == &err_ ? result_.err : result_.out).append(buffer, static_cast<std::size_t>(got));
    }
    Close(*fd);
  }
}

bool RunningProgram::AwaitOutputEnding(const std::vector<std::string>& texts,
                                       std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto ended = [&] {
    for (const std::string& text : texts) {
      if (result_.out.ends_with(text)) return true;
    }
    return false;
  };
  while (!ended()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (out_ < 0 && err_ < 0)) return false;
    ReadAvailable(static_cast<int>(left.count()));
  }
  return true;
}

RunResult RunningProgram::Finish() {
  // The program's end, not only the end of its output pipes, ends the wait:
  // a helper it started (an emulator's service) may hold the pipes for long.
  // What it wrote before it ended is in the pipes by then.
  int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, child_, 0));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool timed_out = false;
  while (out_ >= 0 || err_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    if (ReadAvailable(static_cast<int>(left.count()), exit_fd)) {
      ReadWhatIsLeft();
      break;
    }
  }
  Close(exit_fd);
  if (timed_out) ::kill(child_, SIGKILL);
  int status = 0;
  ::waitpid(child_, &status, 0);
  child_ = -1;
  Close(in_);
  Close(out_);
  Close(err_);
  if (!timed_out && WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    result_.signal = WTERMSIG(status);
    result_.core_dumped = WCOREDUMP(status);
  }
  if (options_.output == Output::kFile) result_.out = ReadBytes(scratch_.File("stdout"));
  return result_;
}

RunResult RunPwmigrate(const RunOptions& options) {
  RunResult result = RunningProgram(options).Finish();
  // Now and then Wine ends a process it was to start with code 1 before the
  // program has said a word (within milliseconds; seen only in full test
  // runs, about one in ten of them). pwmigrate's own code 1 always comes with its report on
  // standard error, so such a run was none of the program's: it is started
  // once more. A run that changed anything first still shows in the files.
  const bool emulator_failed = options.program.empty() &&
                               !TestSetting("PWMIGRATE_RUNNER").empty() && result.exit_code == 1 &&
                               result.out.empty() && result.err.empty();
  if (emulator_failed) {
    std::fprintf(stderr, "note: the emulator ended the run silently with 1; started again\n");
    result = RunningProgram(options).Finish();
  }
  return result;
}

}  // namespace pwmigrate::testing_support
