/*
 * Turns the program's arguments into one Request and carries it out. ReadArguments only classifies
 * and touches neither the console nor a file. RunCommandLine switches on its result and either
 * prints the answer itself or hands over to the dry run, the restore or the migration.
 */
#include "command_line.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "ascii.h"
#include "migration.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kVersion = PWMIGRATE_VERSION;

// Compares the whole argument, so an abbreviation such as "--dry" matches nothing and ends as
// unknown.
bool IsOneOf(std::string_view argument, std::initializer_list<std::string_view> spellings) {
  return std::any_of(spellings.begin(), spellings.end(), [&](std::string_view spelling) {
    return EqualsIgnoringAsciiCase(argument, spelling);
  });
}

// ASCII umlauts, as in the tool's own prompts, so that every console shows
// them right.
void ShowUsage(Console& console) {
  // Each entry is a console statement of its own, so a failed write raises during the listing and
  // the entries after it are not printed. An empty entry gives a blank line.
  for (const std::string_view line : {
           "pwmigrate: migriert die Passwoerter der Quorvel-Benutzer.",
           "",
           "Aufruf:  pwmigrate            im Quorvel-Ordner starten",
           "         pwmigrate --dry-run  nur pruefen und anzeigen, nichts aendern (auch /n, -n)",
           "         pwmigrate --restore  die Kopie zurueckholen (auch /restore, /r, -r)",
           "         pwmigrate --help     diese Hilfe (auch /?, /h, -h)",
           "         pwmigrate --version  die Version (auch /v, -v)",
           "",
           "pwmigrate liest die Datei Quorvel.ini im aktuellen Ordner und kuerzt das",
           "gespeicherte Passwort jedes Benutzers aus dem Abschnitt [users] um die",
           "letzten zwei Zeichen. Fuer jeden Benutzer meldet es \"Benutzer <Name>",
           "migriert\" und wartet am Ende auf Enter.",
           "",
           "Vor der ersten Aenderung legt es die Kopie Quorvel.ini.vor-migration an.",
           "Ein weiterer Lauf kuerzt kein Passwort zweimal: er meldet \"bereits",
           "migriert\" und migriert nur, was noch fehlt.",
           "",
           "Rueckgabewert:",
           "  0  Lauf beendet, auch nach \"Migration fehlgeschlagen\"; Probelauf ohne Fehler",
           "  1  nicht einmal die Fehlermeldung konnte angezeigt werden",
           "  2  unbekanntes Argument, nichts getan",
           "  3  der Probelauf hat einen Fehler gefunden",
           "  4  die Kopie wurde zurueckgeholt",
           "  5  die Kopie wurde nicht zurueckgeholt (keine da, oder ein Fehler)",
       }) {
    console.Line({line});
  }
}

}  // namespace

Arguments ReadArguments(std::span<const char* const> arguments) {
  Arguments read;
  // The flags are only collected in the loop and ranked after it, so neither order nor repetition
  // matters: "-r -n" and "-n -r" both give the dry run.
  bool help = false, version = false, dry_run = false, restore = false;
  for (const std::string_view argument : arguments) {
    if (IsOneOf(argument, {"-h", "--help", "-help", "/h", "/help", "/?", "-?"})) {
      help = true;
    } else if (IsOneOf(argument, {"-v", "--version", "/v", "/version"})) {
      version = true;
    } else if (IsOneOf(argument, {"-n", "--dry-run", "-dry-run", "/n", "/dry-run"})) {
      dry_run = true;
    } else if (IsOneOf(argument,
                       {"-r", "--restore", "-restore", "/r", "/restore", "--wiederherstellen",
                        "-wiederherstellen", "/wiederherstellen"})) {
      restore = true;
    } else {
      // Leaves at once, whatever was recognised before: "--help foo" gives kUnknown with "foo",
      // not the help.
      return {Request::kUnknown, std::string(argument)};
    }
  }
  // With no flag set, request keeps its default, kMigrate. The loop has already returned on an
  // unknown argument, so that happens only when the argument list is empty.
  if (help)
    read.request = Request::kHelp;
  else if (version)
    read.request = Request::kVersion;
  else if (dry_run)
    read.request = Request::kDryRun;
  else if (restore)
    read.request = Request::kRestore;
  return read;
}

int RunCommandLine(std::span<const char* const> arguments, Console& console) {
  const Arguments read = ReadArguments(arguments);
  switch (read.request) {
    case Request::kHelp:
      ShowUsage(console);
      return 0;
    case Request::kVersion:
      console.Line({"pwmigrate ", kVersion});
      return 0;
    case Request::kDryRun:
      return RunDryRun(console);
    case Request::kRestore:
      return RunRestore(console);
    case Request::kUnknown:
      console.Line({"Unbekanntes Argument: ", read.unknown});
      console.Line();
      ShowUsage(console);
      return kExitUnknownArgument;
    case Request::kMigrate:
      // The one request that leaves the switch. The other cases return, so none of them can fall
      // through into the migration below.
      break;
  }
  return RunMigration(console);
}

}  // namespace pwmigrate
