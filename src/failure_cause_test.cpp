#include "failure_cause.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "errors.h"
#include "os/process.h"

namespace pwmigrate {
namespace {

std::string Line(const auto& error) {
  return CauseLine(
      std::make_exception_ptr(error),
      [](std::string_view name) { return "<" + std::string(name) + ">"; }, "Quorvel.ini");
}

// The path a cause names is the one the failed call was about; a name from
// the file is shown as the console shows names; the system's own words only
// where no cause says it plainer.
TEST(CauseLineTest, NamesWhatFailedWhere) {
  const std::string sep(1, os::kPathSeparator);
  const std::string ini = "q" + sep + "Quorvel.ini";
  EXPECT_EQ(Line(SystemError("write", ini, 5, Cause::kReadOnly)),
            "Ursache: " + ini + " ist schreibgeschützt.");
  EXPECT_EQ(Line(ContentError(Cause::kNameCannotBeSection, ini, "user-a]b")),
            "Ursache: Der Abschnitt [<user-a]b>] kann in " + ini +
                " nicht stehen (Zeichen ] oder Zeilenumbruch im Benutzernamen).");
  EXPECT_EQ(Line(SystemError("lock", "q", 11, Cause::kSecondRun)),
            "Ursache: pwmigrate läuft bereits in q.");
  EXPECT_EQ(Line(SystemError("rename", ini, 5, Cause::kOther)),
            "Ursache: Das System meldet bei " + ini + " (rename) den Fehler 5 (" +
                os::SystemErrorText(5) + ").");
  EXPECT_EQ(Line(SystemError("open", "q", 13, Cause::kCannotRead)),
            "Ursache: Keine Berechtigung, q zu lesen.");
  EXPECT_EQ(Line(SystemError("write in", "q", 13, Cause::kCannotWrite)),
            "Ursache: Keine Berechtigung, q zu schreiben.");
  EXPECT_EQ(Line(ConsoleError(32)),
            "Ursache: Ein- oder Ausgabefehler der Konsole (E/A-Fehler 32).");
  EXPECT_EQ(Line(std::bad_alloc()), "Ursache: Der Arbeitsspeicher reicht nicht aus.");
}

// Each cause that the system's errors map to, in the operator's words, with
// the file it is about.
TEST(CauseLineTest, SaysEachCauseOfTheSystemInGerman) {
  // The path the failed call was about ("q" unless named), and its
  // operation ("call" unless named).
  struct Row {
    Cause cause;
    std::string subject;
    std::string sentence;
    std::string path = "q";
    std::string operation = "call";
  };
  const std::string sep(1, os::kPathSeparator);
  const std::string long_copy = "d" + sep + "lang.ini.vor-migration";
  const std::string own_copy = "d" + sep + "Quorvel.ini.vor-migration";
  const std::string upper_copy = "d" + sep + "QUORVEL.INI.vor-migration";
  const std::string ini = "d" + sep + "Quorvel.ini";
  const std::vector<Row> rows = {
      {Cause::kInUse, "",
       "q ist in einem anderen Programm geöffnet; pwmigrate hat bis zu 10 Sekunden darauf "
       "gewartet."},
      {Cause::kNewFileHeld, "",
       "Ein anderes Programm, etwa ein Virenscanner, hält die neue Datei in q; pwmigrate hat bis "
       "zu 10 Sekunden darauf gewartet."},
      {Cause::kLockFileLeft, "",
       "Die Sperrdatei q kann nicht geöffnet werden: pwmigrate läuft bereits, oder sie gehört "
       "einem anderen Benutzer."},
      {Cause::kLockIsFolder, "",
       "Wo die Sperrdatei q hingehört, steht ein Ordner; verschieben oder löschen Sie ihn."},
      {Cause::kNotEnoughRoom, "2 8192 4096",
       "Kein Platz auf dem Datenträger von q für die Kopie und eine neue Quorvel.ini: nötig sind "
       "8192 Bytes, frei 4096. Es wurde nichts geändert."},
      {Cause::kNotEnoughRoom, "1 4096 0",
       "Kein Platz auf dem Datenträger von q für eine neue Quorvel.ini: nötig sind 4096 Bytes, "
       "frei 0. Es wurde nichts geändert."},
      {Cause::kNotEnoughRoomToRestore, "2 8192 4096",
       "Kein Platz auf dem Datenträger von q für die aufbewahrte Datei und die zurückgeholte "
       "Quorvel.ini: nötig sind 8192 Bytes, frei 4096. Es wurde nichts geändert."},
      {Cause::kNotEnoughRoom, "2",
       "Kein Platz auf dem Datenträger von q für die Kopie und eine neue Quorvel.ini; es können "
       "dort keine Dateien mehr angelegt werden (alle Inodes belegt). Es wurde nichts geändert."},
      {Cause::kQuotaExceeded, "",
       "Ihr Kontingent (Quota) auf dem Datenträger von q ist erschöpft; geben Sie dort Platz frei "
       "oder lassen Sie es erhöhen."},
      {Cause::kFileTooLarge, "",
       "q würde größer, als eine Datei hier sein darf (eine Grenze der Dateigröße, etwa ulimit "
       "-f); heben Sie die Grenze auf."},
      {Cause::kIoError, "",
       "Der Datenträger von q meldet einen Ein- oder Ausgabefehler; lassen Sie ihn prüfen (bei "
       "einem Netzlaufwerk auch die Verbindung)."},
      // The copy's name is the file's and the suffix: too long only where
      // Quorvel.ini is a link to a longer name, or where no name is long.
      {Cause::kNameTooLong, "255 Bytes",
       "Der Name " + long_copy +
           " ist zu lang für das Dateisystem (höchstens 255 Bytes je Name); geben Sie der Datei "
           "d" +
           sep +
           "lang.ini, zu der Quorvel.ini führt, einen kürzeren Namen und passen Sie den Link "
           "an.",
       long_copy},
      {Cause::kNameTooLong, "14 Bytes",
       "Der Name " + own_copy +
           " ist zu lang für das Dateisystem (höchstens 14 Bytes je Name); hier kann pwmigrate "
           "die Kopie nicht anlegen.",
       own_copy},
      // The name as Windows gives it from the disk, in another case: no link.
      {Cause::kNameTooLong, "14 Bytes",
       "Der Name " + upper_copy +
           " ist zu lang für das Dateisystem (höchstens 14 Bytes je Name); hier kann pwmigrate "
           "die Kopie nicht anlegen.",
       upper_copy},
      {Cause::kNameTooLong, "",
       "Der Pfad q ist zu lang für das System; kürzen Sie die Namen seiner Ordner."},
      {Cause::kReadOnlyFileSystem, "",
       "q liegt auf einem Datenträger, der nur zum Lesen eingebunden oder schreibgeschützt ist."},
      {Cause::kOutOfMemory, "", "Der Arbeitsspeicher reicht nicht aus, um q zu lesen."},
      {Cause::kNetwork, "",
       "Die Verbindung zum Netzlaufwerk von q ist unterbrochen; stellen Sie sie wieder her."},
      {Cause::kTooManyOpenFiles, "",
       "Das System kann keine weitere Datei öffnen (zu viele sind offen), auch nicht q."},
      {Cause::kReparsePoint, "ein Cloud-Platzhalter",
       "q ist ein Cloud-Platzhalter; pwmigrate ersetzt eine solche Datei nicht. Lassen Sie sie im "
       "Explorer \u201EImmer auf diesem Gerät behalten\u201C und starten Sie pwmigrate erneut."},
      // Each remedy acts on the file by its full path and keeps its owner
      // and permissions.
      {Cause::kReparsePoint, "eine mit compact komprimierte Datei",
       ini +
           " ist eine mit compact komprimierte Datei; pwmigrate ersetzt eine solche Datei "
           "nicht. Heben Sie die Komprimierung auf (compact /u \"" +
           ini + "\") und starten Sie pwmigrate erneut.",
       ini},
      {Cause::kReparsePoint, "eine Datei der Datendeduplizierung",
       ini +
           " ist eine Datei der Datendeduplizierung; pwmigrate ersetzt eine solche Datei "
           "nicht. Lassen Sie Ihren Administrator die Datei an ihren Platz zurückholen "
           "(Expand-DedupFile -Path \"" +
           ini +
           "\"; sie behält dabei Besitzer und Berechtigungen) und starten Sie pwmigrate erneut.",
       ini},
      {Cause::kReparsePoint, "ein Analysepunkt mit dem Tag 0x80000099",
       "q ist ein Analysepunkt mit dem Tag 0x80000099; pwmigrate ersetzt eine solche Datei "
       "nicht. Lassen Sie Ihren Administrator die Datei an ihren Platz zurückholen, mit ihrem "
       "Besitzer und ihren Berechtigungen, und starten Sie pwmigrate erneut."},
      // EFS encrypts for the account that runs cipher: Quorvel's encrypts
      // again, the file and the copy the run made, or the folder too.
      {Cause::kEncrypted, "",
       ini +
           " ist verschlüsselt (EFS); eine neue Datei dort wäre unverschlüsselt oder nur für "
           "Ihr Konto verschlüsselt. Heben Sie die Verschlüsselung auf (cipher /d \"" +
           ini +
           "\") und starten Sie pwmigrate erneut. Danach verschlüsseln Sie, angemeldet mit dem "
           "Konto, unter dem Quorvel läuft, wieder die Datei und ihre Kopie (cipher /e \"" +
           ini + "\" \"" + ini +
           ".vor-migration\"). Nach /restore gilt das auch für die Datei "
           "Quorvel.ini.vor-wiederherstellung-..., die es daneben ablegt.",
       ini, "write"},
      {Cause::kEncrypted, "",
       "d ist verschlüsselt (EFS); eine neue Datei dort wäre unverschlüsselt oder nur für Ihr "
       "Konto verschlüsselt. Heben Sie die Verschlüsselung auf (cipher /d \"d\") und starten Sie "
       "pwmigrate erneut. Danach verschlüsseln Sie, angemeldet mit dem Konto, unter dem Quorvel "
       "läuft, wieder den Ordner, Quorvel.ini und die Kopie Quorvel.ini.vor-migration (cipher /e "
       "mit dem vollen Pfad jeder der drei). Nach /restore gilt das auch für die Datei "
       "Quorvel.ini.vor-wiederherstellung-..., die es daneben ablegt.",
       "d", "write in"},
      {Cause::kDaclDiffers, "",
       "Die neue Datei bekäme andere Berechtigungen als q: deren geerbte Einträge stammen nicht "
       "vom Ordner, wie er jetzt ist. Lassen Sie die Berechtigungen von Quorvel.ini und ihres "
       "Ordners prüfen (icacls Quorvel.ini)."},
      {Cause::kLocaleMissing, "",
       "Die Sprachumgebung q ist nicht installiert, und ihr Name nennt keinen Zeichensatz. "
       "Installieren Sie sie, oder nennen Sie den Zeichensatz der Passwörter mit --zeichensatz "
       "(zum Beispiel --zeichensatz UTF-8)."},
      {Cause::kLocaleMissing, "NO-SUCH-SET",
       "Die Sprachumgebung q ist nicht installiert, und den Zeichensatz NO-SUCH-SET aus ihrem "
       "Namen kennt dieses System nicht. Installieren Sie sie, oder nennen Sie den Zeichensatz "
       "der Passwörter mit --zeichensatz (zum Beispiel --zeichensatz UTF-8)."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Line(SystemError(row.operation, row.path, 5, row.cause, row.subject)),
              "Ursache: " + row.sentence);
  }
}

// A second name of the copy, which is never replaced, is told as a way to
// change it, not as one a replace would split off.
TEST(CauseLineTest, SaysWhatASecondNameOfTheCopyIs) {
  EXPECT_EQ(Line(SystemError("read", "Quorvel.ini.vor-migration", 31, Cause::kHardLinks, "b")),
            "Ursache: Quorvel.ini.vor-migration hat einen zweiten Namen, b (ein harter Link), "
            "über den sie sich ändern ließe, ohne dass pwmigrate es sieht. Wird er nicht "
            "gebraucht, löschen Sie b (die Datei bleibt unter dem anderen Namen erhalten) und "
            "starten Sie pwmigrate erneut.");
  EXPECT_NE(Line(SystemError("read", "Quorvel.ini", 31, Cause::kHardLinks, "b"))
                .find("den ein Ersetzen abtrennen würde"),
            std::string::npos);
}

// Of the other names the system found, none named after the settings file
// (itself, its copy, a file a restore kept) is advised for removal.
TEST(CauseLineTest, AdvisesRemovingNoNameOfTheSettingsFile) {
  EXPECT_EQ(Line(SystemError("read", "real.ini", 31, Cause::kHardLinks,
                             "Quorvel.ini.vor-migration\nQuorvel.ini\nb")),
            Line(SystemError("read", "real.ini", 31, Cause::kHardLinks, "b")));
  EXPECT_EQ(Line(SystemError("read", "real.ini", 31, Cause::kHardLinks,
                             "Quorvel.ini\nQuorvel.ini.vor-wiederherstellung-2027-01-03-100000")),
            "Ursache: real.ini hat mehr als einen Namen (harte Links).");
}

// A copy that the restore does not put back: what it lacks, or how little of
// the file shows its cut, with the counts.
TEST(CauseLineTest, SaysWhyACopyIsNotPutBack) {
  EXPECT_EQ(
      Line(ContentError(Cause::kCopyNotWhole, "c", "anna")),
      "Ursache: Der Kopie c fehlt der Abschnitt mit dem Passwort von Benutzer <anna>: sie ist "
      "nicht ganz und wird nicht zurückgeholt. Es wurde nichts geändert.");
  // Each count with its own verb: the one "haben" serves the next count
  // only where it agrees with it.
  const std::pair<const char*, const char*> counts[] = {
      {"1 2 3",
       "1 Benutzer hat dort das gekürzte Passwort der Kopie, 2 haben seither ein anderes "
       "Passwort, 3 kamen seither hinzu"},
      {"2 1 1",
       "2 Benutzer haben dort das gekürzte Passwort der Kopie, 1 hat seither ein anderes "
       "Passwort, 1 kam seither hinzu"},
      {"0 2 0",
       "0 Benutzer haben dort das gekürzte Passwort der Kopie, 2 seither ein anderes Passwort, 0 "
       "kamen seither hinzu"}};
  for (const auto& [evidence, said] : counts) {
    EXPECT_EQ(
        Line(ContentError(Cause::kCopyNotARecord, "q", evidence, "c")),
        "Ursache: Die Kopie c ist keine Aufzeichnung der Migration von q: " + std::string(said) +
            ". pwmigrate holt eine Kopie nur zurück, wenn mehr Benutzer ihr gekürztes "
            "Passwort haben, als seither geändert wurden oder hinzukamen. Es wurde nichts "
            "geändert.");
  }
}

}  // namespace
}  // namespace pwmigrate
