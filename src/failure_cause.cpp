#include "failure_cause.h"

#include <algorithm>
#include <new>
#include <sstream>

#include "ascii.h"
#include "errors.h"
#include "migration_copy.h"
#include "os/code_page.h"
#include "os/paths.h"
#include "os/patience.h"
#include "os/process.h"

namespace pwmigrate {
namespace {

// LIESMICH asks the same, in the same words.
constexpr std::string_view kMismatchQuestion =
    "Was ist seit der Migration geschehen? Hat Quorvel danach jedem Benutzer ein neues Passwort "
    "gegeben, ist nichts zu tun: Bewahren Sie die Kopie auf, und beenden Sie einen geplanten "
    "Lauf von pwmigrate, der hier immer wieder so endet. Wurde eine Quorvel.ini "
    "zurückgespielt, die noch nie migriert wurde (eine Sicherung von vor der Migration, oder von "
    "einer Installation, auf der pwmigrate nie lief), legen Sie die Kopie in einen anderen Ordner "
    "und starten Sie pwmigrate erst dann erneut. Wissen "
    "Sie es nicht, ändern Sie nichts und fragen Sie Ihren Administrator.";

// What the sentence of a cause is made of: the path it names, what it names
// besides (a section, an owner, an attribute, already shown), the system's
// own words for the failed call, and another file or name it names.
struct Parts {
  std::string path;
  std::string subject;
  std::string system_words;
  std::string related = {};
};

std::string ShownPath(const std::string& path) { return os::DisplayPath(path).utf8; }

// Of a file's other names (one path per line), the first that may be advised
// for removal: none named after the settings file; empty where none may.
std::string NameToAdvise(std::string_view names, std::string_view settings_name) {
  while (!names.empty()) {
    const std::string_view name = names.substr(0, names.find('\n'));
    names.remove_prefix(std::min(names.size(), name.size() + 1));
    if (!os::NameOf(std::string(name)).starts_with(settings_name)) return std::string(name);
  }
  return {};
}

// What to do about the file at path that a file system filter keeps (os:
// kind words). Its security stays as it is: a copy made in its place would
// get the folder's inherited permissions and the operator as its owner.
std::string ReparseRemedy(const std::string& path, const std::string& kind) {
  if (kind.find("Cloud") != std::string::npos) {
    return "Lassen Sie sie im Explorer \u201EImmer auf diesem Ger\u00E4t behalten\u201C und "
           "starten Sie pwmigrate erneut.";
  }
  if (kind.find("compact") != std::string::npos) {
    return "Heben Sie die Komprimierung auf (compact /u \"" + path +
           "\") und starten Sie pwmigrate erneut.";
  }
  if (kind.find("Datendeduplizierung") != std::string::npos) {
    return "Lassen Sie Ihren Administrator die Datei an ihren Platz zurückholen "
           "(Expand-DedupFile -Path \"" +
           path +
           "\"; sie behält dabei Besitzer und Berechtigungen) und starten Sie pwmigrate "
           "erneut.";
  }
  return "Lassen Sie Ihren Administrator die Datei an ihren Platz zurückholen, mit ihrem "
         "Besitzer und ihren Berechtigungen, und starten Sie pwmigrate erneut.";
}

// The room check's subject: "<files>" where files cannot be made, "<files>
// <needed> <free>" where their bytes do not fit; of a run (the copy and the
// new file) or of a restore (the file kept and the copy put back).
std::string Room(const std::string& folder, const std::string& subject, bool restore) {
  std::istringstream numbers(subject);
  int files = 0;
  std::string needed, free;
  numbers >> files >> needed >> free;
  const std::string what = files < 2 ? "eine neue Quorvel.ini"
                           : restore ? "die aufbewahrte Datei und die zurückgeholte Quorvel.ini"
                                     : "die Kopie und eine neue Quorvel.ini";
  const std::string shortage =
      needed.empty() ? "; es können dort keine Dateien mehr angelegt werden (alle Inodes belegt)"
                     : ": nötig sind " + needed + " Bytes, frei " + free;
  return "Kein Platz auf dem Datenträger von " + folder + " für " + what + shortage +
         ". Es wurde nichts geändert.";
}

// The restore's evidence, "<descent> <changed> <added>": the file descends
// from the copy only where more users show its cut than changed or came.
std::string CopyNotARecord(const Parts& p) {
  std::istringstream numbers(p.subject);
  std::string descent, changed, added;
  numbers >> descent >> changed >> added;
  const auto have = [](const std::string& n) { return n == "1" ? "hat" : "haben"; };
  // "haben" is left out after the first count where it agrees with it.
  const std::string changed_verb =
      have(changed) == have(descent) ? "" : " " + std::string(have(changed));
  return "Die Kopie " + p.related + " ist keine Aufzeichnung der Migration von " + p.path + ": " +
         descent + " Benutzer " + have(descent) + " dort das gekürzte Passwort der Kopie, " +
         changed + changed_verb + " seither ein anderes Passwort, " + added +
         (added == "1" ? " kam" : " kamen") +
         " seither hinzu. pwmigrate holt eine Kopie nur zurück, wenn mehr Benutzer ihr "
         "gekürztes Passwort haben, als seither geändert wurden oder hinzukamen. Es wurde nichts "
         "geändert.";
}

std::string Describe(Cause cause, const Parts& p) {
  switch (cause) {
    case Cause::kReadOnly:
      return p.path + " ist schreibgeschützt.";
    case Cause::kImmutable:
      return p.path + " ist als unveränderlich oder nur zum Anhängen markiert (chattr +i oder +a).";
    case Cause::kCannotRead:
      return "Keine Berechtigung, " + p.path + " zu lesen.";
    case Cause::kCannotWrite:
      return "Keine Berechtigung, " + p.path + " zu schreiben.";
    case Cause::kInUse:
      return p.path + " ist in einem anderen Programm geöffnet; pwmigrate hat bis zu " +
             std::to_string(os::kPatience.count() / 1000) + " Sekunden darauf gewartet.";
    case Cause::kLookedAt:
      return "Ein anderes Programm (der Explorer, ein Virenscanner, eine Sicherung) sieht " +
             p.path +
             " immer wieder an, so dass pwmigrate die Datei nicht ersetzen kann; "
             "pwmigrate hat bis zu " +
             std::to_string(os::kPatience.count() / 1000) +
             " Sekunden gewartet. Schließen Sie das Explorer-Fenster des Ordners oder warten Sie, "
             "bis die Prüfung oder Sicherung fertig ist, und starten Sie pwmigrate erneut.";
    case Cause::kNewFileHeld:
      return "Ein anderes Programm, etwa ein Virenscanner, hält die neue Datei in " + p.path +
             "; pwmigrate hat bis zu " + std::to_string(os::kPatience.count() / 1000) +
             " Sekunden darauf gewartet.";
    case Cause::kSecondRun:
      return "pwmigrate läuft bereits in " + p.path + ".";
    case Cause::kLockUnavailable:
    case Cause::kLockFileLeft:
      return "Die Sperrdatei " + p.path +
             " kann nicht geöffnet werden: pwmigrate läuft bereits, oder sie gehört einem "
             "anderen Benutzer.";
    case Cause::kLockIsFolder:
      return "Wo die Sperrdatei " + p.path +
             " hingehört, steht ein Ordner; verschieben oder löschen Sie ihn.";
    case Cause::kDiskFull:
      return "Kein Platz mehr auf dem Datenträger von " + p.path + ".";
    case Cause::kQuotaExceeded:
      return "Ihr Kontingent (Quota) auf dem Datenträger von " + p.path +
             " ist erschöpft; geben Sie dort Platz frei oder lassen Sie es erhöhen.";
    case Cause::kFileTooLarge:
      return p.path +
             " würde größer, als eine Datei hier sein darf (eine Grenze der Dateigröße, etwa "
             "ulimit -f); heben Sie die Grenze auf.";
    case Cause::kNotEnoughRoom:
      return Room(p.path, p.subject, false);
    case Cause::kNotEnoughRoomToRestore:
      return Room(p.path, p.subject, true);
    case Cause::kIoError:
      return "Der Datenträger von " + p.path +
             " meldet einen Ein- oder Ausgabefehler; lassen Sie ihn prüfen (bei einem "
             "Netzlaufwerk auch die Verbindung).";
    case Cause::kNameTooLong:
      // The subject is the file system's limit for one name, where that
      // was what the name passed; related is then the file that the link
      // Quorvel.ini leads to, where it is a link.
      if (p.subject.empty()) {
        return "Der Pfad " + p.path +
               " ist zu lang für das System; kürzen Sie die Namen seiner Ordner.";
      }
      return "Der Name " + p.path + " ist zu lang für das Dateisystem (höchstens " + p.subject +
             " je Name)" +
             (p.related.empty()
                  ? "; hier kann pwmigrate die Kopie nicht anlegen."
                  : "; geben Sie der Datei " + p.related +
                        ", zu der Quorvel.ini führt, einen kürzeren Namen und passen Sie den "
                        "Link an.");
    case Cause::kReadOnlyFileSystem:
      return p.path +
             " liegt auf einem Datenträger, der nur zum Lesen eingebunden oder schreibgeschützt "
             "ist.";
    case Cause::kOutOfMemory:
      return "Der Arbeitsspeicher reicht nicht aus, um " + p.path + " zu lesen.";
    case Cause::kNetwork:
      return "Die Verbindung zum Netzlaufwerk von " + p.path +
             " ist unterbrochen; stellen Sie sie wieder her.";
    case Cause::kTooManyOpenFiles:
      return "Das System kann keine weitere Datei öffnen (zu viele sind offen), auch nicht " +
             p.path + ".";
    case Cause::kReparsePoint:
      return p.path + " ist " + p.subject + "; pwmigrate ersetzt eine solche Datei nicht. " +
             ReparseRemedy(p.path, p.subject);
    case Cause::kFolderUnreadable:
      return "Der aktuelle Ordner kann nicht gelesen werden (gelöscht oder keine Berechtigung).";
    case Cause::kNotAFile:
      return p.path + " ist keine Datei.";
    case Cause::kNameCannotBeSection:
      return "Der Abschnitt [" + p.subject + "] kann in " + p.path +
             " nicht stehen (Zeichen ] oder Zeilenumbruch im Benutzernamen).";
    case Cause::kNulByte:
      return p.path + " enthält ein NUL-Byte in einer Zeile, die gelesen wird.";
    case Cause::kBigEndianText:
      return p.path + " ist UTF-16-Text in Big-Endian-Reihenfolge, den Quorvel nicht liest.";
    case Cause::kHardLinks:
      if (p.subject.empty()) return p.path + " hat mehr als einen Namen (harte Links).";
      // The copy is never replaced: its second name is a way to change it.
      return p.path + " hat einen zweiten Namen, " + p.subject +
             (p.path.ends_with(MigrationCopy::kSuffix)
                  ? " (ein harter Link), über den sie sich ändern ließe, ohne dass pwmigrate es "
                    "sieht. Wird er nicht gebraucht, löschen Sie "
                  : " (ein harter Link), den ein Ersetzen abtrennen würde. Wird er nicht "
                    "gebraucht, löschen Sie ") +
             p.subject +
             " (die Datei bleibt unter dem anderen Namen erhalten) und starten Sie pwmigrate "
             "erneut.";
    case Cause::kDanglingLink:
      return p.path + " ist ein Link, dessen Ziel fehlt.";
    case Cause::kUntrustedLink:
      return p.path + " ist ein Link eines anderen Benutzers auf " + p.subject +
             ", das diesem nicht gehört; pwmigrate folgt ihm nicht.";
    case Cause::kMountPoint:
      return p.path + " ist ein Einhängepunkt (mount) und kann nicht ersetzt werden.";
    case Cause::kChangedDuringRun:
      return "Ein anderes Programm hat " + p.path + " während des Laufs geändert oder ersetzt.";
    case Cause::kSaveDisplaced:
      return "Ein anderes Programm hat " + p.path +
             " gespeichert, während pwmigrate die Datei ersetzte. Damit nichts verloren geht, hat "
             "pwmigrate die verdrängte Fassung als " +
             p.subject +
             " aufbewahrt. Vergleichen Sie die beiden Dateien und behalten Sie die richtige, "
             "bevor Sie pwmigrate erneut starten.";
    case Cause::kNameTaken:
      return "Ein anderes Programm hat während des Laufs " + p.path + " angelegt.";
    case Cause::kCopyNoSettingsFile:
      return "Die Kopie " + p.path +
             " ist keine lesbare Einstellungsdatei mit Benutzern (leer, beschädigt, mit einem "
             "NUL-Byte oder UTF-16 in Big-Endian-Reihenfolge) und wird nicht zurückgeholt. Es "
             "wurde nichts geändert.";
    case Cause::kCopySharesNoUser:
      return "Die Kopie " + p.related + " nennt keinen der Benutzer von " + p.path +
             ": sie gehört zu einer anderen Datei und wird nicht zurückgeholt. Es wurde nichts "
             "geändert.";
    case Cause::kCopyNotWhole:
      return "Der Kopie " + p.path + " fehlt der Abschnitt mit dem Passwort von Benutzer " +
             p.subject +
             ": sie ist nicht ganz und wird nicht zurückgeholt. Es wurde nichts geändert.";
    case Cause::kCopyNotARecord:
      return CopyNotARecord(p);
    case Cause::kNoCopy:
      return "Es gibt keine Kopie " + p.path + ".";
    case Cause::kPasswordNotInCharacterSet:
      return "Das Passwort von Benutzer " + p.subject + " in " + p.path +
             " ist kein Text im Zeichensatz " + p.related + "; pwmigrate hat nichts geändert. " +
             // Windows counts in the system's code page, which no argument changes.
             (os::kCharacterSetCanBeNamed
                  ? "Starten Sie pwmigrate in der Sprachumgebung, in der Quorvel seine Datei "
                    "schreibt (zum Beispiel mit LC_ALL=de_DE.UTF-8 vor dem Befehl), oder nennen "
                    "Sie deren Zeichensatz mit --zeichensatz: für eine Datei, die Quorvel unter "
                    "Linux schreibt, den seiner Sprachumgebung (meist --zeichensatz UTF-8; file "
                    "-i \"" +
                        p.path +
                        "\" zeigt dann charset=utf-8); --zeichensatz WINDOWS-1252 nur für eine "
                        "Datei, die von Windows stammt."
                  : "Quorvel hat die Datei wohl in einer anderen Codepage geschrieben. Schalten "
                    "Sie in der Systemsteuerung unter Region, Verwaltung, Gebietsschema ändern "
                    "die Option \"Beta: Unicode UTF-8 für die weltweite Sprachunterstützung "
                    "verwenden\" aus (oder wählen Sie dort die Sprache, in der Quorvel "
                    "schreibt), starten Sie Windows neu und dann pwmigrate erneut.");
    case Cause::kUnknownCharacterSet:
      return "Den Zeichensatz " + p.path + " kennt dieses System nicht.";
    case Cause::kDaclDiffers:
      return "Die neue Datei bekäme andere Berechtigungen als " + p.path +
             ": deren geerbte Einträge stammen nicht vom Ordner, wie er jetzt ist. Lassen Sie "
             "die Berechtigungen von Quorvel.ini und ihres Ordners prüfen (icacls Quorvel.ini).";
    case Cause::kOwnerCannotBeSet:
      return p.path + " gehört " + p.subject +
             "; nur ein Administrator kann der neuen Datei diesen Besitzer geben. Starten Sie "
             "pwmigrate als Administrator.";
    case Cause::kAttributeCannotBeSet:
      return "Das Attribut " + p.subject + " von " + p.path + " kann nicht übertragen werden.";
    case Cause::kEncrypted:
      // The file (related: its copy), or the folder whose new files are
      // encrypted as they are made. EFS encrypts for the account that runs
      // cipher: Quorvel's must, for the file and the copy the run makes.
      return p.path +
             " ist verschlüsselt (EFS); eine neue Datei dort wäre unverschlüsselt oder nur für "
             "Ihr Konto verschlüsselt. Heben Sie die Verschlüsselung auf (cipher /d \"" +
             p.path +
             "\") und starten Sie pwmigrate erneut. Danach verschlüsseln Sie, angemeldet mit "
             "dem Konto, unter dem Quorvel läuft, wieder " +
             (p.related.empty()
                  ? "den Ordner, Quorvel.ini und die Kopie Quorvel.ini.vor-migration (cipher /e "
                    "mit dem vollen Pfad jeder der drei)."
                  : "die Datei und ihre Kopie (cipher /e \"" + p.path + "\" \"" + p.related +
                        "\").") +
             " Nach /restore gilt das auch für die Datei Quorvel.ini.vor-wiederherstellung-..., "
             "die es daneben ablegt.";
    case Cause::kLocaleMissing:
      return "Die Sprachumgebung " + p.path + " ist nicht installiert" +
             (p.subject.empty() ? ", und ihr Name nennt keinen Zeichensatz"
                                : ", und den Zeichensatz " + p.subject +
                                      " aus ihrem Namen kennt dieses System nicht") +
             ". Installieren Sie sie, oder nennen Sie den Zeichensatz der Passwörter mit "
             "--zeichensatz (zum Beispiel --zeichensatz UTF-8).";
    case Cause::kVirtualStore:
      return "Windows zeigt Quorvel eine andere Kopie der Datei: " + p.path + ".";
    case Cause::kConsole:
      return "Ein- oder Ausgabefehler der Konsole (" + p.system_words + ").";
    case Cause::kCopyDoesNotFit:
    case Cause::kCopyDoubted:
    case Cause::kOther:
      break;
  }
  return p.system_words + ".";
}

// What the system itself says, where no cause says it plainer.
std::string SystemWords(const SystemError& e) {
  return "Das System meldet bei " + ShownPath(e.path()) + " (" + e.operation() + ") den Fehler " +
         std::to_string(e.code()) + " (" + os::SystemErrorText(e.code()) + ")";
}

// What the copy's evidence says, and the question the operator can answer:
// what was done to the file since the migration.
std::string Mismatch(const CopyMismatch& e) {
  const CopyEvidence& evidence = e.evidence();
  return ShownPath(e.path()) + " passt nicht zur Kopie " + ShownPath(e.copy()) + " (angelegt am " +
         e.copy_made() +
         "): Kein Benutzer hat das gekürzte Passwort der Kopie. Benutzer mit dem Passwort der "
         "Kopie: " +
         std::to_string(evidence.as_in_copy) +
         ", mit einem anderen Passwort: " + std::to_string(evidence.other) +
         ", nicht in der Kopie: " + std::to_string(evidence.not_in_copy) +
         ", mit höchstens zwei Zeichen in der Kopie (das zeigt nichts): " +
         std::to_string(evidence.too_short) + ". pwmigrate hat nichts geändert. " +
         std::string(kMismatchQuestion);
}

std::string WriterShown(const CopyDoubt& doubt) {
  switch (doubt.writer) {
    case CopyDoubt::Writer::kUser:
      return "der Benutzer " + doubt.writer_name;
    case CopyDoubt::Writer::kGroup:
      return "die Gruppe " + doubt.writer_name;
    case CopyDoubt::Writer::kEveryone:
      break;
  }
  return "jeder";
}

// Exactly what differs. pwmigrate makes its copy with the file's owner and
// security, so a copy that differs did not come from it as it stands: no
// advice may turn such a copy into a trusted one.
std::string Doubted(const CopyDoubted& e) {
  const CopyDoubt& doubt = e.doubt();
  const std::string copy = ShownPath(e.copy());
  const std::string file = ShownPath(e.path());
  const std::string file_name = os::NameOf(e.path());
  if (doubt.kind == CopyDoubt::Kind::kOtherName) {
    const std::string own = file_name + std::string(MigrationCopy::kSuffix);
    return "Neben " + file + " liegt " + copy + " (Besitzer: " + doubt.copy_owner +
           ", angelegt am " + e.copy_made() + "), wohl die Kopie " + own +
           " unter einem anderen Namen. pwmigrate hat nichts geändert: Ohne die Kopie kürzte ein "
           "Lauf jedes Passwort noch einmal. Benennen Sie die Datei in " +
           own +
           " um (umbenennen mit ren oder mv, nicht kopieren: Eine Kopie gehörte Ihnen und "
           "umginge die Prüfung); dann prüft pwmigrate sie wie die Kopie. Nur wenn pwmigrate auf "
           "dieser Installation noch nie gelaufen ist (seit Quorvel installiert wurde oder seit "
           "seine Passwörter zuletzt neu vergeben wurden), verschieben Sie die Datei stattdessen "
           "aus dem Ordner.";
  }
  std::string what;
  if (doubt.kind == CopyDoubt::Kind::kOwner) {
    what = "Die Kopie " + copy + " (angelegt am " + e.copy_made() + ") gehört " + doubt.copy_owner +
           ", " + (doubt.no_file ? "ihr Ordner gehört " : file + " gehört ") + doubt.file_owner;
  } else if (doubt.no_file) {
    what = "Die Kopie " + copy + " (angelegt am " + e.copy_made() +
           ", Besitzer: " + doubt.copy_owner + ") darf außer ihrem Besitzer auch " +
           WriterShown(doubt) + " ändern";
  } else {
    what = "Die Kopie " + copy + " (angelegt am " + e.copy_made() +
           ", Besitzer: " + doubt.copy_owner + ") darf " + WriterShown(doubt) + " ändern, " + file +
           " aber nicht";
  }
  return what + ". pwmigrate legt seine Kopie immer mit dem Besitzer und den Rechten von " +
         file_name +
         " an: Diese Datei stammt so, wie sie ist, nicht von pwmigrate. pwmigrate traut ihr nicht "
         "und hat nichts geändert. Fragen Sie Ihren Administrator, woher sie stammt.";
}

// What a system error names besides: the copy of a file that is encrypted
// (its write, not its folder's); the file a link Quorvel.ini leads to,
// whose name is too long for its copy (the copy's name is the file's and the
// suffix).
std::string Related(const SystemError& e, std::string_view settings_name) {
  if (e.cause() == Cause::kEncrypted && e.operation() == "write") {
    return e.path() + std::string(MigrationCopy::kSuffix);
  }
  if (e.cause() == Cause::kNameTooLong && !e.subject().empty() &&
      e.path().ends_with(MigrationCopy::kSuffix)) {
    const std::string file = e.path().substr(0, e.path().size() - MigrationCopy::kSuffix.size());
    // Windows gives the name in its case on the disk (QUORVEL.INI): no link.
    if (!EqualsIgnoringAsciiCase(os::NameOf(file), settings_name)) return file;
  }
  return {};
}

}  // namespace

std::string WaitNote(const SystemError& hold) {
  switch (hold.cause()) {
    case Cause::kNewFileHeld:
      return "Warte: Ein anderes Programm, etwa ein Virenscanner, hält die neue Datei in " +
             ShownPath(hold.path()) + " ...";
    case Cause::kLookedAt:
      return "Warte auf die Datei " + ShownPath(os::NameOf(hold.path())) +
             ", die ein anderes Programm (der Explorer, ein Virenscanner, eine Sicherung) gerade "
             "ansieht ...";
    case Cause::kLockFileLeft:
      return "Warte auf die Sperrdatei " + ShownPath(hold.path()) +
             ", die noch da ist (geht ein anderer Lauf gerade zu Ende?) ...";
    default:
      return "Warte auf die Datei " + ShownPath(os::NameOf(hold.path())) +
             ", die ein anderes Programm geöffnet hat ...";
  }
}

std::string CauseLine(std::exception_ptr error,
                      const std::function<std::string(std::string_view)>& show_name,
                      std::string_view settings_name) {
  std::string sentence;
  try {
    std::rethrow_exception(error);
  } catch (const SystemError& e) {
    const std::string subject =
        e.cause() == Cause::kHardLinks ? NameToAdvise(e.subject(), settings_name) : e.subject();
    sentence = Describe(e.cause(), {ShownPath(e.path()), ShownPath(subject), SystemWords(e),
                                    ShownPath(Related(e, settings_name))});
  } catch (const ContentError& e) {
    sentence = Describe(
        e.cause(),
        {ShownPath(e.path()),
         // The restore's evidence is counts, not a name from the file.
         e.cause() == Cause::kCopyNotARecord ? e.subject() : show_name(e.subject()), e.what(),
         e.cause() == Cause::kPasswordNotInCharacterSet ? e.related() : ShownPath(e.related())});
  } catch (const CopyMismatch& e) {
    sentence = Mismatch(e);
  } catch (const CopyDoubted& e) {
    sentence = Doubted(e);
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
