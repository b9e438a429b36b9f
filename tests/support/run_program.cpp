#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace pwmigrate::testing_support {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

std::vector<std::string> CommandLine() {
  std::vector<std::string> argv;
  std::istringstream runner(Environment("PWMIGRATE_RUNNER"));
  for (std::string word; runner >> word;) argv.push_back(word);
  const std::string program = Environment("PWMIGRATE_EXE");
  if (program.empty()) throw std::runtime_error("PWMIGRATE_EXE is not set");
  argv.push_back(program);
  return argv;
}

void Pipe(int ends[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

[[noreturn]] void ChildFail() { ::_exit(127); }

}  // namespace

std::string ProgramFileName() {
  return std::filesystem::path(Environment("PWMIGRATE_EXE")).filename().string();
}

RunResult RunPwmigrate(const RunOptions& options) {
  const std::vector<std::string> argv_strings = CommandLine();
  std::vector<char*> argv;
  for (const std::string& arg : argv_strings) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The test's own environment (PATH, an emulator's settings), then the case's.
  std::vector<std::string> env_strings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!text.starts_with("LC_") && !text.starts_with("LANG=")) env_strings.push_back(text);
  }
  env_strings.insert(env_strings.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  for (const std::string& entry : env_strings) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  TempDir scratch;
  const std::string input_file = scratch.File("stdin");
  const std::string output_file = scratch.File("stdout");
  WriteBytes(input_file, options.input == Input::kText ? options.input_bytes : "");
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2];
  Pipe(err_pipe);
  if (options.input == Input::kOpenPipe) Pipe(in_pipe);
  if (options.output == Output::kPipe || options.output == Output::kClosedPipe) Pipe(out_pipe);
  if (options.output == Output::kClosedPipe) {
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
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
    }
    int out_fd = -1;
    switch (options.output) {
      case Output::kPipe:
      case Output::kClosedPipe:
        out_fd = out_pipe[1];
        break;
      case Output::kFile:
        out_fd = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        break;
      case Output::kDevFull:
        out_fd = ::open("/dev/full", O_WRONLY);
        break;
    }
    if (out_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_pipe[1], 2) < 0) ChildFail();
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    ::execvpe(argv[0], argv.data(), envp.data());
    ChildFail();
  }

  ::close(err_pipe[1]);
  if (out_pipe[1] >= 0) ::close(out_pipe[1]);
  if (in_pipe[0] >= 0) {
    ::close(in_pipe[0]);
    // The pipe stays open: the program must not wait for more.
    if (::write(in_pipe[1], options.input_bytes.data(), options.input_bytes.size()) < 0) {
      throw std::runtime_error("write to stdin pipe failed");
    }
  }

  RunResult result;
  std::vector<pollfd> fds = {{err_pipe[0], POLLIN, 0}};
  if (out_pipe[0] >= 0) fds.push_back({out_pipe[0], POLLIN, 0});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool timed_out = false;
  for (std::size_t open = fds.size(); open > 0;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) continue;
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
      if (got <= 0) {
        ::close(fd.fd);
        fd.fd = -1;
        --open;
        continue;
      }
      (fd.fd == err_pipe[0] ? result.err : result.out)
          .append(buffer, static_cast<std::size_t>(got));
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  if (timed_out) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (in_pipe[1] >= 0) ::close(in_pipe[1]);
  if (!timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (options.output == Output::kFile) result.out = ReadBytes(output_file);
  return result;
}

}  // namespace pwmigrate::testing_support
