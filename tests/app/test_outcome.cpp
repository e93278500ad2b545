/*
 * Checks TOutcome, which holds either a success or a failure with two texts: a short one for the
 * user and a detailed one for the log. Failures are built from caught exceptions through
 * FailureOf, naming the action being done, or directly from strings. Within adds an outer context
 * to both texts.
 */
#include "app/Outcome.h"
#include "store/Connection.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

using namespace tarnel;
using tarnel::test::TTestHome;

namespace {

// The database error a statement on a missing table raises in a real store.
std::exception_ptr DatabaseError() {
    // The test home lives only inside this function; the captured exception_ptr keeps the
    // exception alive after the store and its folder are gone. If the insert does not throw,
    // nullptr comes back, which the loop asserts against.
    TTestHome home;
    try {
        TConnection c(home.Path());
        c.Exec("insert into nosuchtable (Name) values ('x')");
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

TEST(Outcome, FailuresFromExceptionsGiveAPlainUserTextAndKeepTheDetailForTheLog) {
    struct Case {
        const char* Name;
        std::exception_ptr Error;
        std::string Doing, User, NotInUser, InDetail;
    };
    // User must match exactly, NotInUser must be absent from it (class names, the failing
    // statement), and InDetail must appear in the log text. An empty Doing, as in the
    // own-exception case, leaves the message without the "Could not ..." prefix.
    const Case cases[] = {
        {"database error", DatabaseError(), "save the filter",
         "Could not save the filter: no such table: nosuchtable", "insert",
         "EDatabaseError : no such table: nosuchtable (insert into nosuchtable"},
        {"own exception, nothing said of what was done",
         std::make_exception_ptr(EInOutError("The file /x/y could not be read")), "",
         "The file /x/y could not be read", "EInOutError", "EInOutError : The file /x/y could not be read"},
        {"standard exception", std::make_exception_ptr(std::runtime_error("bad value")), "read the list",
         "Could not read the list: bad value", "Exception", "Exception : bad value"},
        {"file system error",
         std::make_exception_ptr(std::filesystem::filesystem_error(
             "cannot copy", "/a/b", std::make_error_code(std::errc::no_such_file_or_directory))),
         "copy the file", "Could not copy the file: No such file or directory (/a/b)", "filesystem error",
         "cannot copy"},
        {"no memory", std::make_exception_ptr(std::bad_alloc()), "decode the file",
         "Could not decode the file: there is not enough memory", "std::", "Exception : std::bad_alloc"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.Error) << c.Name;
        try {
            // Rethrowing and catching as std::exception hands FailureOf only a base reference, as
            // a real catch site would; the differing details per case show it still tells the
            // exception kinds apart.
            std::rethrow_exception(c.Error);
        } catch (const std::exception& e) {
            const TOutcome o = FailureOf(e, c.Doing);
            EXPECT_TRUE(o.Failed()) << c.Name;
            EXPECT_FALSE(o.Ok()) << c.Name;
            EXPECT_EQ(o.UserText(), c.User) << c.Name;
            EXPECT_EQ(o.UserText().find(c.NotInUser), std::string::npos) << c.Name << ": " << o.UserText();
            EXPECT_NE(o.Detail().find(c.InDetail), std::string::npos) << c.Name << ": " << o.Detail();
        }
    }
}

TEST(Outcome, SuccessAndFailuresMadeFromTexts) {
    const TOutcome ok;
    EXPECT_TRUE(ok.Ok());
    EXPECT_FALSE(ok.Failed());
    EXPECT_EQ(ok.UserText(), "");
    EXPECT_EQ(ok.Detail(), "");
    // Within on a success adds nothing and leaves it a success.
    EXPECT_TRUE(ok.Within("Unable to download this message (3)").Ok());
    EXPECT_TRUE(TOutcome::Success().Ok());

    // Without a detail the log gets the user text; a step of something larger says so in both.
    const TOutcome plain = TOutcome::Failure("the server refused article 3: 430 no such article");
    EXPECT_EQ(plain.Detail(), plain.UserText());
    const TOutcome step =
        TOutcome::Failure("the server refused article 3: 430 gone", "ARTICLE 3 answered: 430 gone")
            .Within("Unable to download this message (12)");
    EXPECT_TRUE(step.Failed());
    // Within prefixes the context and ": " to both texts, so user text and log detail stay
    // separate.
    EXPECT_EQ(step.UserText(),
              "Unable to download this message (12): the server refused article 3: 430 gone");
    EXPECT_EQ(step.Detail(), "Unable to download this message (12): ARTICLE 3 answered: 430 gone");
}
