#include "command_line.h"

#include "migration.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kVersion = PWMIGRATE_VERSION;

// ASCII umlauts, as in the tool's own prompts, so that every console shows
// them right.
void ShowUsage(Console& console) {
  for (const std::string_view line : {
           "pwmigrate: migriert die Passwoerter der Quorvel-Benutzer.",
           "",
           "Aufruf:  pwmigrate            im Quorvel-Ordner starten",
           "         pwmigrate --help     diese Hilfe (auch -h, /?, -?)",
           "         pwmigrate --version  die Version (auch -V)",
           "",
           "pwmigrate liest die Datei Quorvel.ini im aktuellen Ordner und kuerzt das",
           "gespeicherte Passwort jedes Benutzers aus dem Abschnitt [users] um die",
           "letzten zwei Zeichen. Fuer jeden Benutzer meldet es \"Benutzer <Name>",
           "migriert\" und wartet am Ende auf Enter.",
           "",
           "Jeder Lauf kuerzt die Passwoerter erneut: legen Sie vorher eine Kopie",
           "von Quorvel.ini an und starten Sie pwmigrate nur einmal.",
           "",
           "Rueckgabewert:",
           "  0  Lauf beendet, auch nach \"Migration fehlgeschlagen\"",
           "  1  nicht einmal die Fehlermeldung konnte angezeigt werden",
       }) {
    console.Line({line});
  }
}

}  // namespace

Request RequestOf(std::span<const char* const> arguments) {
  for (const std::string_view argument : arguments) {
    if (argument == "--help" || argument == "-h" || argument == "/?" || argument == "-?") {
      return Request::kHelp;
    }
    if (argument == "--version" || argument == "-V") return Request::kVersion;
  }
  return Request::kMigrate;
}

int RunCommandLine(std::span<const char* const> arguments, Console& console) {
  switch (RequestOf(arguments)) {
    case Request::kHelp:
      ShowUsage(console);
      return 0;
    case Request::kVersion:
      console.Line({"pwmigrate ", kVersion});
      return 0;
    case Request::kMigrate:
      break;
  }
  return RunMigration(console);
}

}  // namespace pwmigrate
