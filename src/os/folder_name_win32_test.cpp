// Which folder a -C names on Windows, by the rules of its path formats: no
// name is stripped of a final dot or blank, no drive's current folder is
// taken for its root.
#include "os/folder_name_win32.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pwmigrate::os {
namespace {

using Kind = FolderNameProblem::Kind;

TEST(FolderName, WhatWindowsWouldTakeForAnotherFolderIsNamed) {
  const struct {
    const wchar_t* folder;
    std::optional<Kind> kind;
    std::string shown;
  } rows[] = {
      {L"C:\\Quorvel", std::nullopt, ""},
      {L"C:\\", std::nullopt, ""},
      {L"C:/", std::nullopt, ""},
      {L"..\\Quorvel\\.", std::nullopt, ""},
      {L"\\\\server\\share\\Quorvel", std::nullopt, ""},
      {L"C:\\Daten\\Quorvel.", Kind::kEndsInDotOrBlank, "Quorvel."},
      {L"C:\\Daten.\\Quorvel", Kind::kEndsInDotOrBlank, "Daten."},
      {L"Quorvel \\", Kind::kEndsInDotOrBlank, "Quorvel "},
      {L"C:\\...", Kind::kEndsInDotOrBlank, "..."},
      {L"\\\\server\\share.\\Quorvel", Kind::kEndsInDotOrBlank, "share."},
      // After the prefix every name stands as written, ".." too.
      {L"\\\\?\\C:\\Quorvel.", Kind::kEndsInDotOrBlank, "Quorvel."},
      {L"\\\\?\\C:\\Daten\\..", Kind::kEndsInDotOrBlank, ".."},
      {L"\\\\?\\C:\\Quorvel", std::nullopt, ""},
      {L"C:", Kind::kDriveRelative, ""},
      {L"c:Quorvel", Kind::kDriveRelative, ""},
      {L"C:Quorvel.", Kind::kDriveRelative, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.folder);
    const std::optional<FolderNameProblem> problem = ProblemOfFolderName(row.folder);
    ASSERT_EQ(problem.has_value(), row.kind.has_value());
    if (!problem) continue;
    EXPECT_EQ(problem->kind, *row.kind);
    EXPECT_EQ(problem->shown, row.shown);
  }
}

TEST(FolderName, IsResolvedWithoutTheCurrentFolderCall) {
  const std::wstring current = L"D:\\Arbeit\\heute";
  const struct {
    const wchar_t* folder;
    const wchar_t* resolved;
  } rows[] = {
      {L"C:\\", L"C:\\"},
      {L"C:\\Quorvel", L"C:\\Quorvel"},
      {L"C:/Programme//Quorvel/", L"C:\\Programme\\Quorvel"},
      {L"C:\\Daten\\..\\Quorvel\\.", L"C:\\Quorvel"},
      {L"C:\\..\\..", L"C:\\"},
      {L"Quorvel", L"D:\\Arbeit\\heute\\Quorvel"},
      {L".", L"D:\\Arbeit\\heute"},
      {L"..\\..\\..", L"D:\\"},
      {L"\\Quorvel", L"D:\\Quorvel"},
      {L"\\\\server\\share", L"\\\\server\\share\\"},
      {L"\\\\server\\share\\a\\..\\Quorvel", L"\\\\server\\share\\Quorvel"},
      {L"\\\\?\\C:\\Quorvel", L"\\\\?\\C:\\Quorvel"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ResolvedFolder(row.folder, current), row.resolved) << row.folder;
  }
  EXPECT_EQ(ResolvedFolder(L"..\\Quorvel", L"\\\\server\\share\\Daten"),
            L"\\\\server\\share\\Quorvel");
  EXPECT_EQ(ResolvedFolder(L"Quorvel", L"C:\\"), L"C:\\Quorvel");
}

}  // namespace
}  // namespace pwmigrate::os
