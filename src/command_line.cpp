#include "command_line.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "ascii.h"
#include "errors.h"
#include "exit_code.h"
#include "failure_cause.h"
#include "migration.h"
#include "os/code_page.h"
#include "os/process.h"
#include "outcome.h"
#include "restore.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kVersion = PWMIGRATE_VERSION;

enum class Word { kHelp, kVersionRequest, kDryRun, kRestore, kBatch, kFolder, kCharacterSet };

// "C:", a drive letter and its colon.
bool IsDrive(std::string_view text) {
  return text.size() == 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

void AskFor(Options& options, Options::Action action) {
  options.action = std::max(options.action, action);
}

void TakeFolder(Options& options, const std::string&, const std::string& value) {
  // cmd reads "C:\Quorvel\" as C:\Quorvel" and what follows as more of it,
  // and "C:\" as C:". Without its \, "C:" is that drive's current folder.
  if (const std::size_t quote = value.find('"'); quote != std::string::npos) {
    if (quote == 2 && IsDrive(std::string_view(value).substr(0, 2))) {
      throw UnusableArguments("Der Ordner " + value +
                              " enthält ein Anführungszeichen: In cmd schließt \\\" das "
                              "Anführungszeichen nicht. Schreiben Sie die Wurzel des "
                              "Laufwerks ohne Anführungszeichen: -C " +
                              value.substr(0, 2) + "\\");
    }
    throw UnusableArguments(
        "Der Ordner " + value +
        " enthält ein Anführungszeichen. In cmd schließt \\\" das Anführungszeichen nicht: "
        "Schreiben Sie vor dem schließenden Anführungszeichen \\\\ statt \\ (zum Beispiel "
        "-C \"C:\\Program Files\\Quorvel\\\\\").");
  }
  options.run.folder = value;
}

void TakeCharacterSet(Options& options, const std::string& argument, const std::string& value) {
  // iconv reads an empty name as the locale's set, which was not asked for.
  if (value.find_first_not_of(" \t") == std::string::npos) {
    throw UnusableArguments("Nach " + argument + " fehlt der Name des Zeichensatzes " +
                            "(zum Beispiel " + argument + " UTF-8).");
  }
  options.run.character_set = value;
}

// Each request in every spelling the tool understands, what it sets in the
// options, and what the usage text says of it: the parser and the usage
// text read this one list. An option with a value is refused when given
// twice, as one of the two would be ignored; a request without one means
// the same given twice.
struct Option {
  Word word;
  std::initializer_list<std::string_view> spellings;
  std::string_view value;  // the name of the value that follows it, if any
  std::initializer_list<std::string_view> meaning;
  // The argument as written, and the value after it (empty without one).
  void (*take)(Options& options, const std::string& argument, const std::string& value);
};

const std::initializer_list<Option> kOptions = {
    {Word::kDryRun,
     {"-n", "--dry-run", "-dry-run", "/n", "/dry-run"},
     {},
     {"nur prüfen und zeigen, was ein Lauf täte; nichts ändern"},
     [](Options& options, const std::string&, const std::string&) { options.dry_run = true; }},
    {Word::kRestore,
     {"-r", "--restore", "-restore", "/r", "/restore", "--wiederherstellen", "-wiederherstellen",
      "/wiederherstellen"},
     {},
     {"Quorvel.ini aus der Kopie Quorvel.ini.vor-migration zurückholen;",
      "Quorvel.ini, wie sie jetzt ist, wird vorher daneben aufbewahrt"},
     [](Options& options, const std::string&, const std::string&) {
       AskFor(options, Options::Action::kRestore);
     }},
    {Word::kBatch,
     {"-b", "--batch", "-batch", "/b", "/batch"},
     {},
     {"ohne Rückfrage, für Skripte: liest nichts von der Eingabe und endet",
      "mit der Zeile \"pwmigrate status=... migriert=... ordner=...\""},
     [](Options& options, const std::string&, const std::string&) { options.run.batch = true; }},
    {Word::kFolder,
     {"-C", "/C"},
     "<Ordner>",
     {"arbeiten, als wäre pwmigrate in diesem Ordner gestartet"},
     TakeFolder},
    {Word::kCharacterSet,
     {"--zeichensatz", "-zeichensatz", "/zeichensatz"},
     "<Name>",
     {"der Zeichensatz der Passwörter (zum Beispiel UTF-8, WINDOWS-1252);",
      "ohne diese Angabe gilt der Zeichensatz der Sprachumgebung"},
     TakeCharacterSet},
    {Word::kHelp,
     {"-h", "--help", "-help", "/h", "/help", "/?", "-?"},
     {},
     {"diese Hilfe"},
     [](Options& options, const std::string&, const std::string&) {
       AskFor(options, Options::Action::kHelp);
     }},
    {Word::kVersionRequest,
     {"-v", "--version", "-version", "/v", "/version"},
     {},
     {"die Version"},
     [](Options& options, const std::string&, const std::string&) {
       AskFor(options, Options::Action::kVersion);
     }},
};

// The exit codes as the usage text tells them (exit_code.h).
struct ExitCodeMeaning {
  ExitCode code;
  std::initializer_list<std::string_view> lines;
};
const std::initializer_list<ExitCodeMeaning> kExitCodes = {
    {ExitCode::kDone,
     {"fertig: alle Benutzer migriert oder schon migriert; Probelauf ohne Fehler"}},
    {ExitCode::kReportEscaped, {"nach der Fehlermeldung konnte nicht einmal Enter gelesen werden"}},
    {ExitCode::kCommandLine, {"falscher Aufruf; nichts getan"}},
    {ExitCode::kRefused,
     {"abgelehnt oder fehlgeschlagen; pwmigrate hat Quorvel.ini nicht geändert",
      "(die Kopie kann schon angelegt sein)"}},
    {ExitCode::kPartWay,
     {"teilweise migriert; ein neuer Lauf macht den Rest",
      "(--restore: zurückgeholt, aber ein letzter Schritt schlug fehl)"}},
    {ExitCode::kUsersLeft,
     {"fertig, aber Benutzer unverändert gelassen (siehe Ausgabe);",
      "beim Probelauf: ein Lauf ließe sie unverändert"}},
    {ExitCode::kNoSettingsFile, {"keine Quorvel.ini im Ordner (nur mit --batch)"}},
};

// What the operator reads where Windows would take the folder for another.
std::string FolderNameRefusal(const std::string& folder, const os::FolderNameProblem& problem) {
  const std::string shown = os::DisplayPath(folder).utf8;
  if (problem.kind == os::FolderNameProblem::Kind::kDriveRelative) {
    return "Der Ordner " + shown + " meint hier " + problem.shown +
           ", denn ohne \\ nach dem Doppelpunkt zählt Windows vom aktuellen Ordner des Laufwerks "
           "aus. Schreiben Sie den ganzen Pfad, zum Beispiel -C " +
           problem.shown + ", oder -C " + folder.substr(0, 2) + "\\ für die Wurzel des Laufwerks.";
  }
  const bool dot = problem.shown.ends_with('.');
  return "Im Ordner " + shown + " endet der Name \"" + problem.shown + "\" mit einem " +
         (dot ? "Punkt" : "Leerzeichen") + ". Windows läse ihn ohne " +
         (dot ? "den Punkt" : "das Leerzeichen") +
         ", also als einen anderen Ordner; pwmigrate arbeitet nicht in einem solchen Ordner.";
}

bool Available(Word word) { return word != Word::kCharacterSet || os::kCharacterSetCanBeNamed; }

const Option* Find(std::string_view argument) {
  for (const Option& option : kOptions) {
    if (std::any_of(option.spellings.begin(), option.spellings.end(),
                    [&](std::string_view spelling) {
                      return EqualsIgnoringAsciiCase(argument, spelling);
                    })) {
      return &option;
    }
  }
  return nullptr;
}

std::vector<std::string> UsageLines() {
  std::vector<std::string> lines = {
      "pwmigrate: migriert die Passwörter der Quorvel-Benutzer.",
      "",
      "Aufruf:  pwmigrate [Optionen]   im Quorvel-Ordner starten",
      "",
      "Optionen (Groß- und Kleinschreibung egal):",
  };
  for (const Option& option : kOptions) {
    if (!Available(option.word)) continue;
    std::string spellings;
    for (const std::string_view spelling : option.spellings) {
      if (!spellings.empty()) spellings += ", ";
      spellings += spelling;
      if (!option.value.empty()) {
        spellings += ' ';
        spellings += option.value;
      }
    }
    lines.push_back("  " + spellings);
    for (const std::string_view meaning : option.meaning) {
      lines.push_back("        " + std::string(meaning));
    }
  }
  for (const std::string_view line :
       {"", "pwmigrate liest Quorvel.ini im Ordner und kürzt das gespeicherte Passwort",
        "jedes Benutzers aus dem Abschnitt [users] um die letzten zwei Zeichen. Vor der",
        "ersten Änderung legt es die Kopie Quorvel.ini.vor-migration an: Mit ihr kürzt",
        "ein weiterer Lauf kein Passwort zweimal. Bewahren Sie die Kopie auf.", "",
        "Rückgabewert:"}) {
    lines.emplace_back(line);
  }
  for (const auto& [code, meaning] : kExitCodes) {
    std::string lead = "  " + std::to_string(Code(code)) + "  ";
    for (const std::string_view line : meaning) {
      lines.push_back(lead + std::string(line));
      lead.assign(lead.size(), ' ');  // a meaning's further lines stand under its first
    }
  }
  if (os::kInterruptExitCode) {
    lines.push_back("  " + std::to_string(*os::kInterruptExitCode) +
                    "  mit Strg+C oder Strg+Untbr abgebrochen, oder das Fenster geschlossen");
  } else {
    lines.emplace_back(
        "  128 und die Nummer des Signals: durch ein Signal abgebrochen (130: Strg+C)");
  }
  return lines;
}

// After arguments that cannot be used, where they ask for the unattended
// mode: its line for scripts, status 2, with the restore's field or the
// run's, and the folder as written after -C (else the current one). Read
// past whatever is wrong with them, since that may stand first.
std::optional<std::string> LineAfterRefusal(std::span<const std::string> arguments) {
  bool batch = false, restore = false;
  std::optional<std::string> folder;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Option* option = Find(arguments[i]);
    if (option == nullptr) continue;
    if (!option->value.empty()) {
      if (++i < arguments.size() && option->word == Word::kFolder && !folder) {
        folder = arguments[i];
      }
      continue;
    }
    batch = batch || option->word == Word::kBatch;
    restore = restore || option->word == Word::kRestore;
  }
  if (!batch) return std::nullopt;
  if (!folder) {
    try {
      folder = os::WorkingFolder();
    } catch (const SystemError&) {
      folder.emplace();
    }
  }
  const Outcome refused = {.ending = Outcome::Ending::kCommandLine,
                           .users = restore ? std::nullopt : std::optional<Tally>(Tally{})};
  return LineForScripts(Code(CodeOf(refused, batch)), refused, *folder);
}

}  // namespace

// Help or the version, shown: where standard output fails, the cause goes to
// standard error and the code is 3, as for any failure that changed nothing
// (1 is only for the last-chance report).
int Show(Console& console, const std::function<void()>& lines) {
  try {
    lines();
    console.Flush();
    return Code(ExitCode::kDone);
  } catch (const ConsoleError&) {
    console.ErrorLine(CauseLine(
        std::current_exception(), [](std::string_view name) { return std::string(name); },
        "Quorvel.ini"));
    return Code(ExitCode::kRefused);
  }
}

Options ReadOptions(std::span<const std::string> arguments) {
  Options options;
  std::vector<const Option*> given;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const Option* option = Find(argument);
    if (option == nullptr) throw UnusableArguments("Unbekanntes Argument: " + argument);
    if (!Available(option->word)) {
      throw UnusableArguments(argument +
                              " gibt es nur unter Linux; hier zählt der Zeichensatz "
                              "des Systems (die ANSI-Codepage).");
    }
    std::string value;
    if (!option->value.empty()) {
      if (i + 1 == arguments.size()) {
        throw UnusableArguments("Nach " + argument + " fehlt " + std::string(option->value) + ".");
      }
      value = arguments[++i];
      if (std::find(given.begin(), given.end(), option) != given.end()) {
        throw UnusableArguments(argument + " ist zweimal angegeben.");
      }
      given.push_back(option);
    }
    option->take(options, argument, value);
  }
  return options;
}

int RunCommandLine(std::span<const std::string> arguments, Console& console) {
  Options options;
  try {
    options = ReadOptions(arguments);
    if (options.run.character_set) {
      try {
        os::CodePageNamed(*options.run.character_set);
      } catch (const SystemError&) {
        throw UnusableArguments("Den Zeichensatz " + *options.run.character_set +
                                " kennt dieses System nicht, oder er taugt nicht für "
                                "Quorvel.ini (iconv -l nennt, welche es kennt).");
      }
    }
    if (options.run.folder && (options.action == Options::Action::kMigrate ||
                               options.action == Options::Action::kRestore)) {
      std::optional<os::FolderNameProblem> problem;
      try {
        problem = os::EnterFolder(*options.run.folder);
      } catch (const SystemError&) {
        throw UnusableArguments("Den Ordner " + os::DisplayPath(*options.run.folder).utf8 +
                                " gibt es nicht, oder er kann nicht betreten werden.");
      }
      if (problem) throw UnusableArguments(FolderNameRefusal(*options.run.folder, *problem));
    }
  } catch (const UnusableArguments& problem) {
    console.ErrorLine(problem.what());
    console.ErrorLine("");
    for (const std::string& line : UsageLines()) console.ErrorLine(line);
    if (const std::optional<std::string> line = LineAfterRefusal(arguments)) {
      try {
        console.Line({DisplayText(*line, *line)});
        console.Flush();
      } catch (const ConsoleError&) {
        // The exit code tells it all the same.
      }
    }
    return Code(ExitCode::kCommandLine);
  }
  switch (options.action) {
    case Options::Action::kHelp:
      return Show(console, [&] {
        for (const std::string& line : UsageLines()) console.Line({line});
      });
    case Options::Action::kVersion:
      return Show(console, [&] { console.Line({"pwmigrate ", kVersion}); });
    case Options::Action::kRestore:
      return options.dry_run ? RunRestoreDryRun(options.run, console)
                             : RunRestore(options.run, console);
    case Options::Action::kMigrate:
      break;
  }
  return options.dry_run ? RunDryRun(options.run, console) : RunMigration(options.run, console);
}

}  // namespace pwmigrate
