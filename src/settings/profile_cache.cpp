#include "settings/profile_cache.h"

#include "platform/exceptions.h"

namespace pwmigrate {

ProfileCache& ProfileCache::Shared() {
  static ProfileCache cache;
  return cache;
}

ProfileCache::Entry& ProfileCache::Load(const std::string& path) {
  const std::optional<FileIdentity> now = IdentifyFile(path);
  if (const auto cached = entries_.find(path);
      cached != entries_.end() && cached->second.identity == now) {
    return cached->second;
  }
  entries_.erase(path);
  std::optional<FileSnapshot> snapshot = ReadFileSnapshot(path);
  if (!snapshot) return entries_[path];
  if (StartsWithUtf16Mark(snapshot->bytes)) {
    throw EIniFileException(path + " ist UTF-16-Text und kann nicht gelesen werden");
  }
  return entries_[path] = Entry{snapshot->identity, IniDocument(std::move(snapshot->bytes))};
}

const IniDocument& ProfileCache::Read(const std::string& path) { return Load(path).document; }

void ProfileCache::Write(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view value) {
  Entry& entry = Load(path);
  entry.document.SetValue(section, key, value);
  try {
    entry.identity = ReplaceFileDurably(path, entry.document.Text());
  } catch (...) {
    // The document now holds a change that the file does not.
    entries_.erase(path);
    throw;
  }
}

}  // namespace pwmigrate
