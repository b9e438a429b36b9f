#include "copy_trust.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace pwmigrate {
namespace {

using Account = os::CopyAccess::Account;

os::CopyAccess Access(bool owner_ok, std::vector<os::CopyAccess::Writer> others) {
  return {"copy-owner", "file-owner", false, owner_ok, std::move(others)};
}

// The owner is judged first, then the first other writer the system
// reports, then the name; a copy of the file's owner that nobody else may
// change, under its own name, is trusted.
TEST(CopyTrustPolicy, JudgesOwnerThenWritersThenName) {
  const std::vector<os::CopyAccess::Writer> writers = {{Account::kGroup, "staff"},
                                                       {Account::kEveryone, ""}};
  const struct {
    const char* name;
    os::CopyAccess access;
    bool under_own_name;
    std::optional<CopyDoubt::Kind> kind;
  } rows[] = {
      {"trusted", Access(true, {}), true, std::nullopt},
      {"another owner, writers too", Access(false, writers), true, CopyDoubt::Kind::kOwner},
      {"others may change it", Access(true, writers), true, CopyDoubt::Kind::kWriter},
      {"under another name", Access(true, {}), false, CopyDoubt::Kind::kOtherName},
      {"writers before the name", Access(true, writers), false, CopyDoubt::Kind::kWriter},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<CopyDoubt> doubt = DoubtOfCopy(row.access, row.under_own_name);
    ASSERT_EQ(doubt.has_value(), row.kind.has_value());
    if (!doubt) continue;
    EXPECT_EQ(doubt->kind, *row.kind);
    EXPECT_EQ(doubt->copy_owner, "copy-owner");
    if (doubt->kind == CopyDoubt::Kind::kWriter) {
      EXPECT_EQ(doubt->writer, Account::kGroup);
      EXPECT_EQ(doubt->writer_name, "staff");
    }
  }
}

}  // namespace
}  // namespace pwmigrate
