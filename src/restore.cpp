#include "restore.h"

#include <exception>
#include <string>

#include "errors.h"
#include "exit_code.h"
#include "os/code_page.h"
#include "os/interrupts.h"
#include "record.h"
#include "restoration.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kFailed = "Wiederherstellung fehlgeschlagen.";

DisplayText Path(Session& session, const std::string& name) {
  return os::DisplayPath(session.PathInFolder(name));
}

// The copy, or that there is none, in the restore's first line.
bool ShowCopy(Session& session) {
  Console& console = session.console();
  const Record& record = session.record();
  const DisplayText copy = os::DisplayPath(record.path());
  if (!record.exists()) {
    console.Line({"Keine Kopie vorhanden (", copy, "); es wurde nichts geändert."});
    return false;
  }
  return true;
}

std::string_view LossSaid(RestorePlan::Loss loss) {
  switch (loss) {
    case RestorePlan::Loss::kChanged:
      return ": das Passwort wurde seit der Migration geändert; diese Änderung geht verloren.";
    case RestorePlan::Loss::kAdded:
      return ": nach der Migration hinzugekommen; fehlt nach der Wiederherstellung.";
    case RestorePlan::Loss::kRemoved:
      return ": seit der Migration entfernt; ist nach der Wiederherstellung wieder da.";
  }
  return {};
}

// The field of the line for scripts: whether the copy took the file's place.
std::string ForScripts(bool restored) {
  return restored ? "wiederhergestellt=1" : "wiederhergestellt=0";
}

}  // namespace

std::string NotRestoredForScripts() { return ForScripts(false); }

int RunRestore(const RunSettings& settings, Console& console) {
  Session session(settings, console);
  RestoreOutcome outcome;
  try {
    session.OpenForRestore();
    if (!ShowCopy(session)) return session.End(Code(ExitCode::kRefused), ForScripts(false));
    const os::InterruptHold hold;
    os::Patience patience = session.Waiting(&hold);
    Restoration restoration = session.PlanRestore(patience);
    // A restore that could not be reported is not made.
    console.CheckUsable(false);
    const RestorePlan& plan = restoration.plan();
    const DisplayText file = os::DisplayPath(session.FilePath());
    const DisplayText copy = os::DisplayPath(session.record().path());
    if (plan.equal) {
      console.Line({file, " ist schon gleich der Kopie ", copy, "; es wurde nichts geändert."});
      return session.End(Code(ExitCode::kDone), ForScripts(false));
    }
    try {
      restoration.Make(patience);
    } catch (...) {
      outcome = restoration.outcome();
      throw;
    }
    outcome = restoration.outcome();
    if (plan.file_exists) {
      console.Line({file, " wurde aus der Kopie ", copy, " wiederhergestellt."});
      console.Line(
          {"Die Datei, wie sie vor der Wiederherstellung war (mit den gekürzten "
           "Passwörtern und allen späteren Änderungen), liegt jetzt in ",
           Path(session, outcome.kept), "."});
    } else {
      console.Line({file, " wurde aus der Kopie ", copy, " angelegt."});
    }
    return session.End(Code(ExitCode::kDone), ForScripts(true));
  } catch (...) {
    session.ReportFailure(kFailed, std::current_exception());
    if (outcome.kept_remains && !outcome.replaced) {
      console.ErrorLine("Hinweis: " + Path(session, outcome.kept).utf8 +
                        " (die Datei, wie sie vor dem Versuch war) bleibt liegen.");
    }
  }
  // Once the copy took the file's place, the restore is made: a later step
  // that failed leaves it part-way, and running it again changes nothing.
  return session.End(Code(outcome.replaced ? ExitCode::kPartWay : ExitCode::kRefused),
                     ForScripts(outcome.replaced));
}

int RunRestoreDryRun(const RunSettings& settings, Console& console) {
  Session session(settings, console);
  try {
    session.OpenForRestore();
    if (!ShowCopy(session)) return session.End(Code(ExitCode::kRefused), ForScripts(false));
    os::Patience patience = session.Waiting(nullptr);
    const Restoration restoration = session.PlanRestore(patience);
    console.CheckUsable(false);
    const RestorePlan& plan = restoration.plan();
    const Record& record = session.record();
    const DisplayText file = os::DisplayPath(session.FilePath());
    console.Line({"Kopie: ", os::DisplayPath(record.path()), " (angelegt am ", record.Made(), ", ",
                  std::to_string(plan.copy_users), " Benutzer)"});
    if (!plan.file_exists) {
      console.Line(
          {"Einstellungsdatei: ", file, " (nicht vorhanden; wird aus der Kopie angelegt)"});
    } else if (plan.equal) {
      console.Line({"Einstellungsdatei: ", file, " (schon gleich der Kopie)"});
    } else {
      console.Line({"Einstellungsdatei: ", file});
      for (const RestorePlan::LostChange& change : plan.lost) {
        console.Line({"Benutzer ", change.name, LossSaid(change.loss)});
      }
      console.Line(
          {"Die Datei, wie sie jetzt ist (mit den gekürzten Passwörtern und allen "
           "späteren Änderungen), würde aufbewahrt in ",
           Path(session, plan.kept_name), "."});
    }
    console.Line();
    console.Line({"Probelauf: Es wurde nichts geändert."});
    return session.End(Code(ExitCode::kDone), ForScripts(false));
  } catch (...) {
    session.ReportFailure(kFailed, std::current_exception());
  }
  return session.End(Code(ExitCode::kRefused), ForScripts(false));
}

}  // namespace pwmigrate
