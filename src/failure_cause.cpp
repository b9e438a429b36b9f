#include "failure_cause.h"

#include <new>

#include "errors.h"
#include "os/code_page.h"
#include "os/process.h"

namespace pwmigrate {
namespace {

std::string Describe(Cause cause, const std::string& path, const std::string& subject,
                     const std::string& system_words) {
  switch (cause) {
    case Cause::kReadOnly:
      return path + " ist schreibgeschuetzt.";
    case Cause::kNoPermission:
      return "Keine Berechtigung fuer " + path + ".";
    case Cause::kInUse:
      return path + " wird von einem anderen Programm benutzt.";
    case Cause::kSecondRun:
      return "pwmigrate laeuft bereits in " + path + ".";
    case Cause::kDiskFull:
      return "Kein Platz mehr auf dem Datentraeger von " + path + ".";
    case Cause::kFolderUnreadable:
      return "Der aktuelle Ordner kann nicht gelesen werden (geloescht oder keine Berechtigung).";
    case Cause::kNotAFile:
      return path + " ist keine Datei.";
    case Cause::kNameCannotBeSection:
      return "Der Abschnitt [" + subject + "] kann in " + path +
             " nicht stehen (Zeichen ] oder Zeilenumbruch im Benutzernamen).";
    case Cause::kNulByte:
      return path + " enthaelt ein NUL-Byte in einer Zeile, die gelesen wird.";
    case Cause::kBigEndianText:
      return path + " ist UTF-16-Text in Big-Endian-Reihenfolge, den Quorvel nicht liest.";
    case Cause::kHardLinks:
      return path + " hat mehr als einen Namen (harte Links).";
    case Cause::kDanglingLink:
      return path + " ist ein Link, dessen Ziel fehlt.";
    case Cause::kVirtualStore:
      return "Windows zeigt Quorvel eine andere Kopie der Datei: " + path + ".";
    case Cause::kConsole:
      return "Ein- oder Ausgabefehler der Konsole (" + system_words + ").";
    case Cause::kOther:
      break;
  }
  return system_words + ".";
}

std::string SystemWords(const SystemError& e) {
  return e.operation() + " " + os::DisplayPath(e.path()) + ": " + os::SystemErrorText(e.code()) +
         " (" + std::to_string(e.code()) + ")";
}

}  // namespace

std::string CauseLine(std::exception_ptr error,
                      const std::function<std::string(std::string_view)>& show_name) {
  std::string sentence;
  try {
    std::rethrow_exception(error);
  } catch (const SettingsError& e) {
    const SystemError* system = e.system();
    const std::string& path = system != nullptr ? system->path() : e.path();
    sentence = Describe(e.cause(), os::DisplayPath(path), show_name(e.subject()),
                        system != nullptr ? SystemWords(*system) : e.what());
  } catch (const SystemError& e) {
    sentence = Describe(e.cause(), os::DisplayPath(e.path()), {}, SystemWords(e));
  } catch (const ConsoleError& e) {
    sentence = Describe(e.cause(), {}, {}, e.what());
  } catch (const std::bad_alloc&) {
    sentence = "Der Arbeitsspeicher reicht nicht aus.";
  } catch (const std::exception& e) {
    sentence = std::string(e.what()) + ".";
  } catch (...) {
    sentence = "unbekannt.";
  }
  return "Ursache: " + sentence;
}

}  // namespace pwmigrate
