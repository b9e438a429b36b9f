#include "restore.h"

#include <exception>
#include <string>

#include "errors.h"
#include "exit_code.h"
#include "os/code_page.h"
#include "os/interrupts.h"
#include "record.h"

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
      return ": das Passwort wurde seit der Kopie geändert; diese Änderung geht verloren.";
    case RestorePlan::Loss::kAdded:
      return ": seit der Kopie hinzugekommen; fehlt nach der Wiederherstellung.";
    case RestorePlan::Loss::kRemoved:
      return ": seit der Kopie entfernt; ist nach der Wiederherstellung wieder da.";
  }
  return {};
}

}  // namespace

int RunRestore(const RunSettings& settings, Console& console) {
  Session session(settings, console);
  int exit_code = Code(ExitCode::kRefused);
  try {
    session.OpenForRestore();
    if (!ShowCopy(session)) return session.End(exit_code, "wiederhergestellt=0");
    Record& record = session.record();
    const os::InterruptHold hold;
    os::Patience patience = session.Waiting(&hold);
    const RestorePlan plan = record.PlanRestore(patience);
    const DisplayText file = os::DisplayPath(session.FilePath());
    const DisplayText copy = os::DisplayPath(record.path());
    if (plan.equal) {
      console.Line({file, " ist schon gleich der Kopie ", copy, "; es wurde nichts geändert."});
    } else {
      try {
        const std::string kept = record.Restore(plan, patience);
        if (plan.file_exists) {
          console.Line({file, " wurde aus der Kopie ", copy, " wiederhergestellt."});
          console.Line(
              {"Die Datei, wie sie vor der Wiederherstellung war (mit den gekürzten "
               "Passwörtern und allen späteren Änderungen), liegt jetzt in ",
               Path(session, kept), "."});
        } else {
          console.Line({file, " wurde aus der Kopie ", copy, " angelegt."});
        }
      } catch (const SystemError& e) {
        if (e.written()) exit_code = Code(ExitCode::kPartWay);
        throw;
      }
    }
    exit_code = Code(ExitCode::kDone);
    return session.End(exit_code, plan.equal ? "wiederhergestellt=0" : "wiederhergestellt=1");
  } catch (...) {
    session.ReportFailure(kFailed, std::current_exception());
  }
  return session.End(exit_code, "wiederhergestellt=0");
}

int RunRestoreDryRun(const RunSettings& settings, Console& console) {
  Session session(settings, console);
  try {
    session.OpenForRestore();
    if (!ShowCopy(session)) return session.End(Code(ExitCode::kRefused), "wiederhergestellt=0");
    Record& record = session.record();
    os::Patience patience = session.Waiting(nullptr);
    const RestorePlan plan = record.PlanRestore(patience);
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
    return session.End(Code(ExitCode::kDone), "wiederhergestellt=0");
  } catch (...) {
    session.ReportFailure(kFailed, std::current_exception());
  }
  return session.End(Code(ExitCode::kRefused), "wiederhergestellt=0");
}

}  // namespace pwmigrate
