#include "failure_cause.h"

#include <gtest/gtest.h>

#include <new>

#include "errors.h"
#include "os/process.h"

namespace pwmigrate {
namespace {

std::string Line(const auto& error) {
  return CauseLine(std::make_exception_ptr(error),
                   [](std::string_view name) { return "<" + std::string(name) + ">"; });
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
            "Ursache: rename " + ini + ": " + os::SystemErrorText(5) + " (5).");
  EXPECT_EQ(Line(SystemError("open", "q", 13, Cause::kCannotRead)),
            "Ursache: Keine Berechtigung, q zu lesen.");
  EXPECT_EQ(Line(SystemError("write in", "q", 13, Cause::kCannotWrite)),
            "Ursache: Keine Berechtigung, q zu schreiben.");
  EXPECT_EQ(Line(ConsoleError(32)),
            "Ursache: Ein- oder Ausgabefehler der Konsole (E/A-Fehler 32).");
  EXPECT_EQ(Line(std::bad_alloc()), "Ursache: Der Arbeitsspeicher reicht nicht aus.");
}

}  // namespace
}  // namespace pwmigrate
