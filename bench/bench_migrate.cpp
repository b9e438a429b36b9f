// Migrates generated settings files with the engine exactly as the run does
// (its checks, its copy and each user's write), and sets the time per user
// beside its floor: a minimal durable replace of a file of the same size,
// written here with plain system calls. Usage: bench_migrate [N ...]
// (default: 1000 5000).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_system.h"
#include "migration_copy.h"
#include "os/patience.h"
#include "os/target.h"
#include "plan.h"
#include "settings/settings_file.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string SettingsText(int users) {
  std::string text = "; generated\r\n[users]\r\n";
  for (int i = 0; i < users; ++i) text += "user" + std::to_string(i) + "=1\r\n";
  for (int i = 0; i < users; ++i) {
    const std::string n = std::to_string(i);
    text += "[user-user" + n + "]\r\nname = User " + n + "\r\nmail=user" + n +
            "@example.invalid\r\npassword = secret-password-" + n +
            "\r\nrole=operator\r\nlast-login=2026-12-15T05:48:00\r\n";
  }
  return text;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A new folder of this run's own in the temporary directory.
fs::path MakeScratchFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path folder = fs::temp_directory_path() / ("pwmigrate-bench-" + std::to_string(random()));
    if (fs::create_directory(folder)) return folder;
  }
  throw std::runtime_error("cannot make a scratch folder");
}

void Run(int users, const fs::path& folder) {
  const std::string text = SettingsText(users);
  const std::string floor_path = (folder / "floor.ini").string();
  const std::string path = (folder / "Quorvel.ini").string();
  std::ofstream(path, std::ios::binary) << text;

  // Floor and engine steps alternate, so that both see the disk in the same state.
  const pwmigrate::CharacterSetChoice characters(std::string("UTF-8"));
  Clock::duration floor{}, engine{};
  Clock::time_point start = Clock::now();
  pwmigrate::os::Target target(path);
  pwmigrate::os::Patience patience;
  pwmigrate::SettingsFile settings(target, characters, patience);
  pwmigrate::MigrationCopy copy(target, characters, patience);
  // The run's checks before its first write, then its copy: one more
  // whole-file write per run.
  const pwmigrate::Plan plan = pwmigrate::MakePlan(settings, copy);
  std::vector<pwmigrate::SettingsFile::Value> values;
  for (const pwmigrate::UserStep& user : plan.users) {
    values.push_back({user.section, "password", user.new_password});
  }
  settings.CheckRoom(values, true);
  settings.CheckWritable(patience);
  copy.Make(settings, patience);
  engine += Clock::now() - start;
  for (const pwmigrate::UserStep& user : plan.users) {
    start = Clock::now();
    pwmigrate::bench::MinimalReplace(floor_path, text);
    floor += Clock::now() - start;

    start = Clock::now();
    pwmigrate::os::Patience waits;
    settings.SetValue(user.section, "password", user.new_password, waits);
    engine += Clock::now() - start;
  }
  const double per_user = Seconds(engine) / users;
  const double per_replace = Seconds(floor) / users;

  std::printf(
      "N=%d  file %.0f KiB  per user %.3f ms  floor (minimal durable replace) %.3f ms  "
      "ratio %.2f  peak memory %.1f MiB\n",
      users, static_cast<double>(text.size()) / 1024, per_user * 1e3, per_replace * 1e3,
      per_user / per_replace, static_cast<double>(pwmigrate::bench::PeakMemoryBytes()) / (1 << 20));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 5000};
  const fs::path folder = MakeScratchFolder();
  std::printf("folder %s on %s\n", folder.string().c_str(),
              pwmigrate::bench::FileSystemOf(folder.string()).c_str());
  for (const int users : sizes) {
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    Run(users, folder);
  }
  fs::remove_all(folder);
  return 0;
}
