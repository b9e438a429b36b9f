#include "failure_cause.h"

#include <new>

#include "errors.h"
#include "os/code_page.h"
#include "os/process.h"

namespace pwmigrate {
namespace {

// What the sentence of a cause is made of: the path it names, what it names
// besides (a section, an owner, an attribute, already shown), and the
// system's own words for the failed call.
struct Parts {
  std::string path;
  std::string subject;
  std::string system_words;
  std::string related = {};
};

std::string Describe(Cause cause, const Parts& p) {
  switch (cause) {
    case Cause::kReadOnly:
      return p.path + " ist schreibgeschuetzt.";
    case Cause::kImmutable:
      return p.path +
             " ist als unveraenderlich oder nur zum Anhaengen markiert (chattr +i oder +a).";
    case Cause::kCannotRead:
      return "Keine Berechtigung, " + p.path + " zu lesen.";
    case Cause::kCannotWrite:
      return "Keine Berechtigung, " + p.path + " zu schreiben.";
    case Cause::kInUse:
      return p.path + " ist in einem anderen Programm geoeffnet.";
    case Cause::kSecondRun:
      return "pwmigrate laeuft bereits in " + p.path + ".";
    case Cause::kLockUnavailable:
      return "Die Sperrdatei " + p.path +
             " kann nicht geoeffnet werden: pwmigrate laeuft bereits, oder sie gehoert einem "
             "anderen Benutzer.";
    case Cause::kDiskFull:
      return "Kein Platz mehr auf dem Datentraeger von " + p.path + ".";
    case Cause::kFolderUnreadable:
      return "Der aktuelle Ordner kann nicht gelesen werden (geloescht oder keine Berechtigung).";
    case Cause::kNotAFile:
      return p.path + " ist keine Datei.";
    case Cause::kNameCannotBeSection:
      return "Der Abschnitt [" + p.subject + "] kann in " + p.path +
             " nicht stehen (Zeichen ] oder Zeilenumbruch im Benutzernamen).";
    case Cause::kNulByte:
      return p.path + " enthaelt ein NUL-Byte in einer Zeile, die gelesen wird.";
    case Cause::kBigEndianText:
      return p.path + " ist UTF-16-Text in Big-Endian-Reihenfolge, den Quorvel nicht liest.";
    case Cause::kHardLinks:
      return p.path + " hat mehr als einen Namen (harte Links).";
    case Cause::kDanglingLink:
      return p.path + " ist ein Link, dessen Ziel fehlt.";
    case Cause::kUntrustedLink:
      return p.path + " ist ein Link eines anderen Benutzers auf " + p.subject +
             ", das diesem nicht gehoert; pwmigrate folgt ihm nicht.";
    case Cause::kMountPoint:
      return p.path + " ist ein Einhaengepunkt (mount) und kann nicht ersetzt werden.";
    case Cause::kChangedDuringRun:
      return "Ein anderes Programm hat " + p.path + " waehrend des Laufs geaendert oder ersetzt.";
    case Cause::kChangedSinceRecord:
      return p.path + " wurde seit der Kopie " + p.related + " geaendert (Benutzer " + p.subject +
             "). Loeschen Sie die Kopie, um mit der heutigen Datei neu zu beginnen, oder holen Sie "
             "sie mit \"pwmigrate --restore\" zurueck, um von vorn zu beginnen.";
    case Cause::kOwnerCannotBeSet:
      return p.path + " gehoert " + p.subject +
             "; nur ein Administrator kann der neuen Datei diesen Besitzer geben. Starten Sie "
             "pwmigrate als Administrator.";
    case Cause::kAttributeCannotBeSet:
      return "Das Attribut " + p.subject + " von " + p.path + " kann nicht uebertragen werden.";
    case Cause::kEncrypted:
      return p.path +
             " ist verschluesselt (EFS); die Verschluesselung kann nicht uebertragen werden.";
    case Cause::kLocaleMissing:
      return "Die Sprachumgebung " + p.path +
             " ist nicht installiert oder nicht lesbar, und ihr Name nennt keinen Zeichensatz. "
             "Installieren Sie sie, oder starten Sie pwmigrate mit LC_ALL=C.UTF-8 (Passwoerter in "
             "UTF-8) oder LC_ALL=C (ein Byte je Zeichen).";
    case Cause::kVirtualStore:
      return "Windows zeigt Quorvel eine andere Kopie der Datei: " + p.path + ".";
    case Cause::kConsole:
      return "Ein- oder Ausgabefehler der Konsole (" + p.system_words + ").";
    case Cause::kOther:
      break;
  }
  return p.system_words + ".";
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
  } catch (const SystemError& e) {
    sentence = Describe(e.cause(),
                        {os::DisplayPath(e.path()), os::DisplayPath(e.subject()), SystemWords(e)});
  } catch (const ContentError& e) {
    sentence = Describe(e.cause(), {os::DisplayPath(e.path()), show_name(e.subject()), e.what(),
                                    os::DisplayPath(e.related())});
  } catch (const ConsoleError& e) {
    sentence = Describe(e.cause(), {{}, {}, e.what()});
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
