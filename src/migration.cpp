#include "migration.h"

#include <exception>
#include <string>
#include <vector>

#include "errors.h"
#include "os/code_page.h"
#include "os/interrupts.h"
#include "plan.h"
#include "user_sections.h"

namespace pwmigrate {
namespace {

// The dialogue of the product's tool, byte for byte, and what this tool
// adds to it.
constexpr std::string_view kUser = "Benutzer ";
constexpr std::string_view kMigrated = " migriert";
constexpr std::string_view kDonePrompt = "Migration fertig. Bitte Enter druecken, um fortzufahren!";
constexpr std::string_view kFailureText =
    "Migration fehlgeschlagen. Bitte kopieren Sie dieses Programm in den Quorvel Ordner und "
    "führen Sie es dort aus!";
constexpr std::string_view kFailurePrompt = "Bitte Enter druecken, um fortzufahren";
constexpr std::string_view kWillMigrate = " wird migriert";

// What a user's line says of it, after its name; current is the character
// set of this run's cut.
std::string VerdictWords(const Judgement& judgement, bool dry_run, const std::string& current) {
  switch (judgement.verdict) {
    case Verdict::kToCut:
      return std::string(dry_run ? kWillMigrate : kMigrated);
    case Verdict::kAlreadyCut:
      return " bereits migriert";
    case Verdict::kNotInCopy:
      return " nicht in der Kopie, nicht migriert";
    case Verdict::kOtherPassword:
      return " hat ein anderes Passwort als die Kopie, nicht migriert";
    case Verdict::kCutInOtherSet:
      return " ist schon im Zeichensatz " + judgement.other_set +
             " gekürzt (dieser Lauf zählt in " + current + "), nicht migriert";
  }
  return {};
}

// Where users are cut in another character set than this run's: how to
// make the sets agree, once after the users' lines.
void TellOtherSet(Session& session, const Plan& plan) {
  const std::size_t count = plan.Count(Verdict::kCutInOtherSet);
  if (count == 0) return;
  const std::string who = count == 1 ? "Hinweis: Ein Benutzer ist" : "Hinweis: Benutzer sind";
  session.console().ErrorLine(
      who + (os::kCharacterSetCanBeNamed
                 ? " in einem anderen Zeichensatz gekürzt, als dieser Lauf zählt. Nennen Sie den "
                   "Zeichensatz, in dem Quorvel seine Datei schreibt, mit --zeichensatz "
                   "(für eine Datei, die Quorvel unter Linux schreibt, den seiner "
                   "Sprachumgebung, meist --zeichensatz UTF-8; --zeichensatz WINDOWS-1252 nur "
                   "für eine Datei, die von Windows stammt), oder starten Sie pwmigrate in "
                   "dessen Sprachumgebung."
                 : " in einem anderen Zeichensatz gekürzt, als dieser Lauf zählt (die Codepage "
                   "des Systems). Lassen Sie prüfen, welche Codepage Quorvel verwendet."));
}

// What the copy does, after its path in a note: nothing in the product's
// dialogue says so, and a careful admin deletes a file of old passwords.
constexpr std::string_view kCopyKeeps =
    ". Sie verhindert, dass ein weiterer Lauf die Passwörter noch einmal kürzt: Bewahren Sie "
    "sie auf.";

// A write that reached the file but whose flush or look after the move
// failed: the user is shown as migrated, and the operator learns that this
// is not confirmed, and what settles it.
void TellUnconfirmedWrite(std::exception_ptr error, Session& session) {
  try {
    std::rethrow_exception(error);
  } catch (const SystemError& e) {
    if (!e.written()) return;
    session.console().ErrorLine(
        "Hinweis: Die letzte Änderung hat " + os::DisplayPath(session.FilePath()).utf8 +
        " erreicht; ob sie dort dauerhaft steht, konnte pwmigrate nicht prüfen. Ein neuer Lauf "
        "prüft jeden Benutzer gegen die Kopie und macht genau den Rest.");
  } catch (...) {
  }
}

void TellCopyMade(Session& session) {
  if (!session.MadeCopy()) return;
  session.TellOnce("Hinweis: pwmigrate hat die Kopie " +
                   os::DisplayPath(session.copy().path()).utf8 + " angelegt" +
                   std::string(kCopyKeeps));
}

// Where other accounts may rename and remove files in the folder, the copy
// may be gone before the next run, which would then cut every password again.
constexpr std::string_view kCopyUnprotected =
    "Achtung: Andere Konten dürfen in diesem Ordner Dateien umbenennen und löschen; dort kann "
    "die Kopie nicht sicher vor einem zweiten Kürzen schützen.";

// Said by every run that made the copy or relies on it, not by the dry run
// alone: a script never runs one.
void TellCopyUnprotected(Session& session) {
  if (session.CopyLookedAt() && session.HasSettingsFile() &&
      (session.copy().exists() || session.MadeCopy()) && session.copy().MayBeReplacedByOthers()) {
    session.TellOnce(std::string(kCopyUnprotected) +
                     " Lassen Sie die Berechtigungen des Ordners prüfen.");
  }
}

// What a copy that is not trusted says of a user, in the dry run's line.
std::string_view DoubtedSaid(Verdict verdict) {
  switch (verdict) {
    case Verdict::kToCut:
      return "noch zu migrieren";
    case Verdict::kAlreadyCut:
      return "bereits migriert";
    case Verdict::kNotInCopy:
      return "nicht in der Kopie";
    case Verdict::kOtherPassword:
      return "mit einem anderen Passwort als in der Kopie";
    case Verdict::kCutInOtherSet:
      return "in einem anderen Zeichensatz gekürzt";
  }
  return {};
}

// "Ergebnis: 2 migriert, 1 bereits migriert, 1 nicht migriert."
std::string Result(const Tally& tally) {
  return "Ergebnis: " + std::to_string(tally.cut) + " migriert, " + std::to_string(tally.already) +
         " bereits migriert, " + std::to_string(tally.left) + " nicht migriert.";
}

// What the operator is told when an interrupt ends the run: done of all
// users that this run migrates or found migrated.
std::string Interrupted(std::size_t done, std::size_t all) {
  if (done == all) {
    return all == 1 ? "Abgebrochen: der eine Benutzer ist migriert."
                    : "Abgebrochen: alle " + std::to_string(all) + " Benutzer sind migriert.";
  }
  return "Abgebrochen: " + std::to_string(done) + " von " + std::to_string(all) + " Benutzern " +
         (done == 1 ? "ist" : "sind") + " migriert; ein neuer Lauf migriert den Rest.";
}

// A run or dry run that got to its end: what its tally makes of it.
Outcome Done(const Session& session, const Tally& tally) {
  return {.ending =
              session.HasSettingsFile() ? Outcome::Ending::kDone : Outcome::Ending::kNoSettingsFile,
          .users = tally};
}

// The values that the cuts of the plan's first `most` users to cut set.
std::vector<SettingsFile::Value> ValuesOfCuts(const Plan& plan, std::size_t most) {
  std::vector<SettingsFile::Value> values;
  for (const UserStep& user : plan.users) {
    if (values.size() == most) break;
    if (user.judgement.verdict == Verdict::kToCut) {
      values.push_back({user.section, kPasswordKey, user.new_password});
    }
  }
  return values;
}

// Completes the plan of the users as judged, with everything that could stop
// the run checked before the first write, so that the run never leaves the
// file half-migrated for that: the dry run shows this very verdict.
void CheckPlan(Session& session, Plan& plan) {
  CompletePlan(plan, session.settings(), session.copy());
  if (plan.HasCuts()) {
    os::Patience patience = session.PatienceFor(nullptr);
    const bool with_copy = !session.copy().exists();
    if (with_copy) session.copy().CheckNameFits();
    session.settings().CheckRoom(ValuesOfCuts(plan, plan.Count(Verdict::kToCut)), with_copy);
    session.settings().CheckWritable(patience);
    // A run whose dialogue cannot be held must not cut a password that it
    // could not report.
    session.console().CheckUsable(!session.run_settings().batch);
  }
}

// The users judged, the copy trusted first, and the plan checked.
Plan CheckedPlan(Session& session) {
  session.copy().CheckTrusted();
  Plan plan = JudgeUsers(session.settings().text(), session.copy());
  CheckPlan(session, plan);
  return plan;
}

// Counts and shows the user as the plan judged it; the line is on its way
// before the next write begins, so that a kill or a closing pipe loses at
// most the line of the user at hand.
void ShowUser(Session& session, const UserStep& user, Tally& tally) {
  switch (user.judgement.verdict) {
    case Verdict::kToCut:
      ++tally.cut;
      break;
    case Verdict::kAlreadyCut:
      ++tally.already;
      break;
    default:
      ++tally.left;
  }
  session.console().Line(
      {kUser, session.ShownName(user.name),
       VerdictWords(user.judgement, false, session.settings().text().characters().Name())});
  session.console().Flush();
}

// Cuts one user's password where the plan says so, then shows the user: a
// user whose write reached the file is shown before a failure after it.
void MigrateUser(Session& session, const UserStep& user, const os::InterruptHold& hold,
                 Tally& tally) {
  if (user.judgement.verdict == Verdict::kToCut) {
    os::Patience patience = session.PatienceFor(&hold);
    try {
      session.settings().SetValue(user.section, kPasswordKey, user.new_password, patience);
    } catch (const SystemError& e) {
      if (e.written()) ShowUser(session, user, tally);
      throw;
    }
  }
  ShowUser(session, user, tally);
}

// An interrupt waits until the user at hand is migrated and shown (or a
// wait that it ended has failed): then the operator learns how far the run
// got, and the interrupt ends the run when the hold goes (in the unattended
// mode, after the line for scripts).
bool TellIfInterrupted(Session& session, const os::InterruptHold& hold, const Tally& tally,
                       std::size_t all) {
  if (!hold.Pending()) return false;
  session.console().ErrorLine(Interrupted(tally.cut + tally.already, all));
  return true;
}

void Migrate(Session& session, Plan& plan, Tally& tally) {
  plan = CheckedPlan(session);
  const std::size_t all = plan.Count(Verdict::kToCut) + plan.Count(Verdict::kAlreadyCut);
  os::InterruptHold hold;
  try {
    // The unattended mode holds interrupts from its start: one that came
    // during the checks ends the run before its first write.
    if (TellIfInterrupted(session, hold, tally, all)) return;
    if (plan.HasCuts() && !session.copy().exists()) {
      os::Patience patience = session.PatienceFor(&hold);
      session.copy().Make(session.settings(), patience);
      if (TellIfInterrupted(session, hold, tally, all)) return;
    }
    for (const UserStep& user : plan.users) {
      MigrateUser(session, user, hold, tally);
      if (TellIfInterrupted(session, hold, tally, all)) return;
    }
    TellOtherSet(session, plan);
  } catch (...) {
    TellIfInterrupted(session, hold, tally, all);
    throw;
  }
}

// A run that failed went part-way where a password it set is in the file:
// one of the users it cut (the tally's), and the user at hand where its
// write's move was made before the look after it found another program's
// change (SystemError::moved; that user is not shown, nor counted). As a rule
// the users cut are in the file; where another program changed the file
// during the run, its save may have undone them or kept the user at hand's
// cut, and the file as it stands tells (where it cannot be read, it may hold
// them).
bool WentPartWay(Session& session, const Plan& plan, const Tally& tally, std::exception_ptr error) {
  std::size_t set = tally.cut;
  try {
    std::rethrow_exception(error);
  } catch (const SystemError& e) {
    if (e.cause() != Cause::kChangedDuringRun && e.cause() != Cause::kSaveDisplaced) {
      return set != 0;
    }
    // The copy's own move is no cut.
    if (e.moved() && e.path() == session.FilePath()) ++set;
  } catch (...) {
    return set != 0;
  }
  if (set == 0) return false;
  try {
    os::Patience patience = session.PatienceFor(nullptr);
    return session.settings().AnyValueStands(ValuesOfCuts(plan, set), patience);
  } catch (...) {
    return true;
  }
}

// The run to its end, where nothing failed.
Outcome Run(Session& session, Plan& plan, Tally& tally) {
  Console& console = session.console();
  session.Open();
  if (!session.HasSettingsFile()) session.HintAtMissingFile();
  const bool began_with_copy = session.copy().exists() && session.HasSettingsFile();
  Migrate(session, plan, tally);
  TellCopyMade(session);
  TellCopyUnprotected(session);
  if (!session.run_settings().batch) {
    if (began_with_copy) console.Line({Result(tally)});
    console.Line();
  }
  return Done(session, tally);
}

// After the failure text and its cause: what the operator still needs to
// know, and how far the run got.
Outcome Failed(Session& session, const Plan& plan, const Tally& tally, std::exception_ptr error) {
  TellUnconfirmedWrite(error, session);
  TellCopyMade(session);
  TellCopyUnprotected(session);
  return {.ending = WentPartWay(session, plan, tally, error) ? Outcome::Ending::kPartWay
                                                             : Outcome::Ending::kRefused,
          .users = tally};
}

Outcome DryRun(Session& session) {
  Console& console = session.console();
  session.Open();
  if (session.run_settings().folder) console.Line({"Ordner: ", session.FolderShown()});
  DisplayText file = os::DisplayPath(session.GivenPath());
  if (session.FilePath() != session.GivenPath()) {
    file = file + " (Link auf " + os::DisplayPath(session.FilePath()) + ")";
  }
  if (!session.HasSettingsFile()) {
    file = file + " (nicht vorhanden)";
    session.HintAtMissingFile();
  }
  console.Line({"Einstellungsdatei: ", file});
  // What the copy says of each user is the evidence where the copy cannot
  // be trusted or does not fit the file: shown before the refusal.
  const auto show = [&](const Plan& judged) {
    for (const UserStep& user : judged.users) {
      console.Line(
          {kUser, session.ShownName(user.name),
           VerdictWords(user.judgement, true, session.settings().text().characters().Name())});
    }
  };
  try {
    session.copy().CheckTrusted();
  } catch (const CopyDoubted&) {
    // Its word only, marked in each line as such: never a line that reads
    // as a verdict of the run.
    for (const UserStep& user : JudgeUsers(session.settings().text(), session.copy()).users) {
      console.Line({kUser, session.ShownName(user.name),
                    ": laut der nicht vertrauenswürdigen Kopie ",
                    DoubtedSaid(user.judgement.verdict), " (ungeprüft)"});
    }
    throw;
  }
  Plan plan = JudgeUsers(session.settings().text(), session.copy());
  try {
    CheckPlan(session, plan);
  } catch (const CopyMismatch&) {
    show(plan);
    throw;
  }
  show(plan);
  MigrationCopy& copy = session.copy();
  TellOtherSet(session, plan);
  const Tally tally = {plan.Count(Verdict::kToCut), plan.Count(Verdict::kAlreadyCut),
                       plan.Count(Verdict::kNotInCopy) + plan.Count(Verdict::kOtherPassword) +
                           plan.Count(Verdict::kCutInOtherSet)};
  if (plan.HasCuts()) {
    console.Line({"Zeichensatz: ", session.settings().text().characters().Name()});
  }
  const DisplayText copy_path = os::DisplayPath(copy.path());
  if (copy.exists()) {
    console.Line({"Kopie: ", copy_path, " (vorhanden, angelegt am ", copy.Made(), ")"});
  } else if (plan.HasCuts()) {
    console.Line({"Kopie: ", copy_path, " (wird vor der ersten Änderung angelegt)"});
    console.ErrorLine("Hinweis: Ein Lauf legt die Kopie " + copy_path.utf8 + " an" +
                      std::string(kCopyKeeps));
  }
  if ((copy.exists() || plan.HasCuts()) && copy.MayBeReplacedByOthers()) {
    console.Line({kCopyUnprotected});
  }
  console.Line();
  console.Line({"Probelauf: Es wurde nichts geändert."});
  return Done(session, tally);
}

}  // namespace

int RunMigration(const RunSettings& settings, Console& console) {
  Plan plan;
  Tally tally;
  return RunRequest(
      settings, console,
      {.run = [&](Session& session) { return Run(session, plan, tally); },
       .failure_text = kFailureText,
       .failed = [&](Session& session,
                     std::exception_ptr error) { return Failed(session, plan, tally, error); },
       .done_prompt = kDonePrompt,
       .failure_prompt = kFailurePrompt});
}

int RunDryRun(const RunSettings& settings, Console& console) {
  // Where it fails, it counts no user.
  return RunRequest(
      settings, console,
      {.run = DryRun, .failure_text = kFailureText, .failed = [](Session&, std::exception_ptr) {
         return Outcome{.users = Tally{}};
       }});
}

}  // namespace pwmigrate
