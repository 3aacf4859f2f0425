// The control code's error type: codes from errno, the line a person
// reads, values and errors carried through Result and Status.
#include "kernel/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "device/kernel.h"
#include "kernel/host_error.h"

namespace {

TEST(Error, FromErrnoTakesTheMappersCodeAndTheErrnosText) {
  struct Case {
    int error;
    bool writing;
    DWORD code;
    const char* message;
  };
  // Each text is the C library's own for that errno, joined to the context by a colon and a space.
  // The two EPROTO rows differ only in the direction, which changes the code and not the text.
  for (const Case& c : {
           Case{ENOENT, false, ERROR_FILE_NOT_FOUND, "cannot open x: No such file or directory"},
           Case{EACCES, true, ERROR_ACCESS_DENIED, "cannot open x: Permission denied"},
           Case{ENOSPC, true, ERROR_DISK_FULL, "cannot open x: No space left on device"},
           // Anything the mapper does not know is a fault of the direction.
           Case{EPROTO, false, ERROR_READ_FAULT, "cannot open x: Protocol error"},
           Case{EPROTO, true, ERROR_WRITE_FAULT, "cannot open x: Protocol error"},
       }) {
    const kernel::Error e = kernel::Error::from_errno(c.error, "cannot open x", c.writing);
    EXPECT_EQ(e.code(), c.code) << c.message;
    EXPECT_EQ(e.message(), c.message);
  }
}

// The thread's last error is the code the mapper gives, which comes back.
TEST(Error, SettingTheLastErrorFromErrnoKeepsTheMappersCode) {
  // Cleared first, so the codes read back below must come from the calls under test.
  SetLastError(0);
  EXPECT_EQ(kernel::set_last_error_from_errno(ENOSPC, true), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  // With the direction left out the error counts as one of reading, so EPROTO gives the read
  // fault.
  EXPECT_EQ(kernel::set_last_error_from_errno(EPROTO), static_cast<DWORD>(ERROR_READ_FAULT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_READ_FAULT));
}

TEST(Error, WithinPutsTheContextBeforeTheLineAndKeepsTheCode) {
  const kernel::Error e =
      kernel::Error(ERROR_BADDB, "line 3: no '='").within("cannot read registry.reg");
  EXPECT_EQ(e.code(), static_cast<DWORD>(ERROR_BADDB));
  EXPECT_EQ(e.message(), "cannot read registry.reg: line 3: no '='");
}

// Both returns convert to Result implicitly: 8 gives a pointer to 4, 7 gives the error "7 is odd".
// A negative odd n takes the error path too, since its remainder is -1 and not 0.
kernel::Result<std::unique_ptr<int>> half(int n) {
  if (n % 2) return kernel::Error(ERROR_INVALID_PARAMETER, std::to_string(n) + " is odd");
  return std::make_unique<int>(n / 2);
}

TEST(Result, CarriesAValueOrAnError) {
  kernel::Result<std::unique_ptr<int>> even = half(8);
  ASSERT_TRUE(even.ok());
  EXPECT_TRUE(static_cast<bool>(even));
  // The first * reaches the unique_ptr inside the Result, the second the int it owns.
  EXPECT_EQ(**even, 4);
  // A value that can only move comes out whole.
  std::unique_ptr<int> taken = std::move(even).value();
  EXPECT_EQ(*taken, 4);

  const kernel::Result<std::unique_ptr<int>> odd = half(7);
  ASSERT_FALSE(odd.ok());
  EXPECT_FALSE(static_cast<bool>(odd));
  EXPECT_EQ(odd.error(), kernel::Error(ERROR_INVALID_PARAMETER, "7 is odd"));
}

// The destructor must be virtual because a Square is deleted through a unique_ptr<Shape>.
struct Shape {
  virtual ~Shape() = default;
  virtual int sides() const = 0;
};
struct Square : Shape {
  int sides() const override { return 4; }
};

// make_unique gives a unique_ptr<Square>, and the language does not chain two user-defined
// conversions in a return. Result must therefore accept types its value can be built from; a
// constructor taking only unique_ptr<Shape> would not compile here.
kernel::Result<std::unique_ptr<Shape>> make_square() { return std::make_unique<Square>(); }

TEST(Result, TakesWhatItsValueIsMadeFrom) {
  const kernel::Result<std::unique_ptr<Shape>> square = make_square();
  ASSERT_TRUE(square.ok());
  EXPECT_EQ((*square)->sides(), 4);
  const kernel::Result<std::string> text = "words";
  EXPECT_EQ(*text, "words");
}

TEST(Status, IsSuccessUntilGivenAnError) {
  const kernel::Status done;
  EXPECT_TRUE(done.ok());
  // EEXIST has a code of its own, so the read fault given to unknown errnos does not appear,
  // although the direction is left out here too.
  const kernel::Status failed = kernel::Error::from_errno(EEXIST, "cannot make d");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(failed.error().message(), "cannot make d: File exists");
}

}  // namespace
