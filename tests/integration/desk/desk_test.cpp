// Connection settings and the patient lookup, against the fixture's MariaDB.
#include "desk/connection_settings.h"
#include "desk/failure_advice.h"
#include "desk/hospital_check.h"
#include "desk/patient_lookup.h"
#include "desk/settings_store.h"
#include "mysql/exception.h"
#include "support/errors.h"

#include <velmora/plugins/secure_storage_plugin.h>

#include "memory_secure_storage.h"
#include "qcoro_test.h"
#include "test_database.h"

#include <QSet>
#include <QTcpServer>

#include <algorithm>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::runTask;
using velmora::test::tryRunTask;

namespace {

TEST(ParsePort, DigitsOnlyUpTo65535)
{
    // One row per input. The text is optional because absent and empty are different failures:
    // nullopt gives AbsentValueError, an empty string FormatException.
    struct Case {
        std::optional<QString> text;
        int port;            // when accepted
        const char *failure; // the text form begins so; nullptr: accepted
    };
    // The limits are tried from both sides: 65535 passes, and 65536 is a number but out of range.
    // Twenty nines are about 10^20, more than 64 bits hold, so reading the number fails before its
    // range is looked at.
    const Case cases[] = {
        {QStringLiteral("3306"), 3306, nullptr},
        {QStringLiteral("03306"), 3306, nullptr}, // leading zeros, as typed
        {QStringLiteral("65535"), 65535, nullptr},
        {QStringLiteral("65536"), 0, "RangeError: "},
        {QString(20, u'9'), 0, "FormatException: "}, // past 64 bits
        {QStringLiteral(" 3306"), 0, "FormatException: "},
        {QStringLiteral("+3306"), 0, "FormatException: "},
        {QStringLiteral("๓๓๐๖"), 0, "FormatException: "}, // Thai digits are not ours to read
        {QString(), 0, "FormatException: "},
        {std::nullopt, 0, "AbsentValueError: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("(absent)")).toStdString());
        try {
            EXPECT_EQ(parsePort(c.text), c.port);
            // Reached only when nothing was thrown, so a row that expects a failure is caught here
            // if its text is accepted.
            EXPECT_EQ(c.failure, nullptr);
        } catch (...) {
            // A row that should be accepted has no expected text. Stopping here keeps an
            // unexpected exception from being compared with a null pointer.
            ASSERT_NE(c.failure, nullptr);
            // Only the beginning is compared: the error's type name is fixed by the test, the
            // wording after it is free to change.
            EXPECT_TRUE(exceptionText(std::current_exception()).startsWith(QLatin1String(c.failure)))
                << exceptionText(std::current_exception()).toStdString();
        }
    }
}

// GoogleTest builds a new fixture for each test, so the database details are fetched afresh every
// time.
class Lookup : public ::testing::Test {
protected:
    velmora::test::TestDatabase db = velmora::test::testDatabase();
    // Port 0 stands for a database that is not running. A fatal failure in SetUp skips the test
    // body, so the tests do not go on to report misleading connection errors.
    void SetUp() override { ASSERT_NE(db.port, 0) << "the mariadb fixture is not running"; }
    // Returns a new value on each call, so a test can spoil one field and leave the rest valid.
    // The port is turned into text because the settings hold it in that form.
    ConnectionSettings login() const
    {
        return {.host = db.host,
                .port = QString::number(db.port),
                .userName = db.userName,
                .password = db.password,
                .databaseName = db.databaseName};
    }
};

TEST_F(Lookup, GivesTheNameWithItsHnOrNothing)
{
    PatientLookup lookup;
    // The HN is text, not a number: its leading zeros are part of what is looked up and must come
    // back unchanged.
    const LookupAnswer found = runTask(lookup.find(login(), QStringLiteral("000012345")));
    EXPECT_EQ(found.hn, QStringLiteral("000012345"));
    EXPECT_EQ(found.name, (PatientName{QStringLiteral("นาย"), QStringLiteral("สมชาย"), QStringLiteral("ใจดี")}));
    EXPECT_TRUE(found.newest);
    EXPECT_FALSE(found.closeFailure);
    // Each text is its own: none holds the memory of the row it came from (which has the
    // patient's card number too), now that the connection is gone.
    for (const std::optional<QString> *text : {&found.name.pname, &found.name.fname, &found.name.lname}) {
        ASSERT_TRUE(text->has_value());
        // Not shared means that this string is the only owner of its buffer.
        EXPECT_FALSE((*text)->data_ptr().isShared());
    }

    // A quote in the HN stays inside the literal: no row, no SQL error.
    const LookupAnswer none = runTask(lookup.find(login(), QStringLiteral("1' OR '1'='1")));
    EXPECT_FALSE(none.name.found());
}

TEST_F(Lookup, OnlyTheNewestAnswerCounts)
{
    PatientLookup lookup;
    // Both lookups are started before either is waited for, so the second call overtakes the first
    // while that one is still open.
    auto first = lookup.find(login(), QStringLiteral("000012345"));
    auto second = lookup.find(login(), QStringLiteral("000012346"));
    const LookupAnswer a = runTask(std::move(first));
    const LookupAnswer b = runTask(std::move(second));
    // What decides is the order of the find() calls, not of the waiting: the first is collected
    // first and is still not the newest. It ends normally, and the flag tells the caller to ignore
    // its answer.
    EXPECT_FALSE(a.newest);
    EXPECT_TRUE(b.newest);
    EXPECT_EQ(b.name.fname, QStringLiteral("มาลี"));
}

TEST_F(Lookup, FailuresThrowTheirTextForm)
{
    // Listening on port 0 lets the system pick a free port. The number is read before close(),
    // which forgets it; afterwards nobody listens there and a connect is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString deadPort = QString::number(closed.serverPort());
    closed.close();
    // Each row pairs a login with a piece of the failure's own text and the kind it must be sorted
    // into, so wording and classification are checked together.
    struct Case {
        const char *what;
        ConnectionSettings login;
        const char *contains;
        FailureKind kind;
    };
    ConnectionSettings wrongPassword = login();
    wrongPassword.password = QStringLiteral("wrong");
    ConnectionSettings noTable = login();
    // This database exists on the server, so login and selection succeed and only the query fails,
    // for lack of a patient table.
    noTable.databaseName = QStringLiteral("information_schema");
    ConnectionSettings noPort = login();
    // Makes the port absent rather than empty, which is how a setting that was never stored looks.
    noPort.port.reset();
    ConnectionSettings deadServer = login();
    deadServer.port = deadPort;
    ConnectionSettings noDatabase = login();
    noDatabase.databaseName = QStringLiteral("velmora_no_such_database");
    ConnectionSettings badPort = login();
    // Made of digits only but above 65535, so it fails the range check and not the format check.
    badPort.port = QStringLiteral("99999");
    const Case cases[] = {
        {"no port stored", noPort, "AbsentValueError", FailureKind::settingsMissing},
        {"nobody listening", deadServer, "Connection refused", FailureKind::serverUnreachable},
        {"wrong password", wrongPassword, "Access denied", FailureKind::loginRefused},
        {"no patient table", noTable, "patient", FailureKind::databaseOrTableMissing},
        {"no such database", noDatabase, "velmora_no_such_database", FailureKind::databaseOrTableMissing},
        {"port out of range", badPort, "RangeError", FailureKind::portOrHostNotValid},
    };
    // One object serves all the rows, so a failed lookup must also leave it fit for the next one.
    PatientLookup lookup;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // tryRunTask hands the exception back as a value, so the text, the kind and the
        // description can all be checked on the same failure.
        const auto outcome = tryRunTask(lookup.find(c.login, QStringLiteral("000012345")));
        ASSERT_FALSE(outcome.ok());
        EXPECT_TRUE(exceptionText(outcome.error).contains(QLatin1String(c.contains)))
            << exceptionText(outcome.error).toStdString();
        // The operator reads what happened and what to do first, then the failure's own text.
        EXPECT_EQ(failureKind(outcome.error), c.kind);
        // The full layout is fixed here: the advice, one line break, then the failure's own text.
        EXPECT_EQ(failureDescription(outcome.error),
                  failureAdvice(c.kind) + QLatin1Char('\n') + exceptionText(outcome.error));
    }
}

// The screen that owns a lookup or a hospital check may go while the operation waits for
// the server (the operator leaves the screen): the operation finishes on its own frame and
// touches nothing of its owner (run under AddressSanitizer in the debug build).
TEST_F(Lookup, OperationsOutliveTheirOwners)
{
    auto lookup = std::make_unique<PatientLookup>();
    auto first = lookup->find(login(), QStringLiteral("000012345"));
    auto second = lookup->find(login(), QStringLiteral("000012346"));
    // Both lookups have been started but not waited for when their owner goes. Which one is the
    // newest must therefore be kept somewhere that outlives the PatientLookup.
    lookup.reset();
    const LookupAnswer found = runTask(std::move(first));
    EXPECT_EQ(found.name.fname, QStringLiteral("สมชาย"));
    // The second find() came before the owner was destroyed, so the first is still marked as
    // overtaken.
    EXPECT_FALSE(found.newest);
    EXPECT_TRUE(runTask(std::move(second)).newest);

    // Storage and store stay alive to the end of the test: only the check may go early, as the
    // running operation still writes through them.
    velmora::test::MemorySecureStorage storage;
    SettingsStore store(&storage);
    auto check = std::make_unique<HospitalCheck>(&store);
    auto saving = check->testAndSave(login());
    check.reset();
    const std::optional<QString> hospital = runTask(std::move(saving));
    EXPECT_TRUE(hospital.has_value());
    // The stored port shows that the operation went on to save after its owner was gone, and did
    // not merely end without an error.
    EXPECT_EQ(storage.values[SettingsStore::port], QString::number(db.port));
}

TEST(FailureAdvice, EachKindOfFailureHasItsOwnThaiSentence)
{
    using plugins::SecureStorageError;
    struct Case {
        const char *what;
        // The failures are made directly, without a server, so rare ones such as a locked account
        // can be tried as easily as common ones.
        std::exception_ptr failure;
        FailureKind kind;
    };
    // The exception type alone does not settle the kind. The five SocketException rows lead to
    // three kinds, depending on their text, and SecureStorageError counts as a key store that does
    // not answer only when it carries that kind; a plain one falls under other.
    const Case cases[] = {
        {"host name unknown",
         std::make_exception_ptr(
             SocketException(QStringLiteral("Cannot connect to nohost.invalid:3306: Host not found"))),
         FailureKind::portOrHostNotValid},
        {"port the socket refuses",
         std::make_exception_ptr(SocketException(QStringLiteral("Invalid port 0 for host db"))),
         FailureKind::portOrHostNotValid},
        {"port not a number",
         std::make_exception_ptr(PortFormatError(QStringLiteral("The port \"x\" is not a decimal number"))),
         FailureKind::portOrHostNotValid},
        {"connect attempt timed out",
         std::make_exception_ptr(SocketException(QStringLiteral("Cannot connect to 10.0.0.1:3306: timed out"))),
         FailureKind::noAnswerInTime},
        // The system's own words for a connect that timed out, the same on Windows and Linux.
        {"system gave up the connect",
         std::make_exception_ptr(
             SocketException(QStringLiteral("Cannot connect to 10.0.0.1:3306: Connection timed out"))),
         FailureKind::noAnswerInTime},
        {"query limit passed", std::make_exception_ptr(TimeoutException(QStringLiteral("no answer within 15 s"))),
         FailureKind::noAnswerInTime},
        {"connection broken",
         std::make_exception_ptr(SocketException(QStringLiteral("Connection to db:3306 ended: reset"))),
         FailureKind::serverUnreachable},
        {"account locked", std::make_exception_ptr(MySQLServerException(QStringLiteral("Access denied"), 3118)),
         FailureKind::loginRefused},
        {"no such column",
         std::make_exception_ptr(MySQLServerException(QStringLiteral("Unknown column 'fname'"), 1054)),
         FailureKind::databaseOrTableMissing},
        {"key store locked",
         std::make_exception_ptr(
             SecureStorageError("the keyring is locked", SecureStorageError::Kind::KeyStoreUnavailable)),
         FailureKind::keyStoreNotAnswering},
        // Not told apart: a malformed answer is the server's, not the port's.
        {"malformed answer", std::make_exception_ptr(FormatException(QStringLiteral("Malformed UTF-8 data"))),
         FailureKind::other},
        {"another server error",
         std::make_exception_ptr(MySQLServerException(QStringLiteral("Too many connections"), 1040)),
         FailureKind::other},
        {"store file unwritable", std::make_exception_ptr(SecureStorageError("disk full")), FailureKind::other},
        {"key store locked, as the desk tells it",
         std::make_exception_ptr(SettingsStoreError("the keyring is locked", SettingsStoreError::Kind::unavailable)),
         FailureKind::keyStoreNotAnswering},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureKind(c.failure), c.kind);
        // Only the end is compared, so this holds whatever the advice says: the technical text
        // comes last, on a line of its own.
        EXPECT_TRUE(failureDescription(c.failure).endsWith(QLatin1Char('\n') + exceptionText(c.failure)));
    }
    // One sentence per kind, each its own, each Thai.
    QSet<QString> sentences;
    // The kinds are listed by hand. A new one has to be added here and to the count below, or its
    // sentence goes unchecked.
    for (FailureKind kind :
         {FailureKind::serverUnreachable, FailureKind::loginRefused, FailureKind::databaseOrTableMissing,
          FailureKind::noAnswerInTime, FailureKind::portOrHostNotValid, FailureKind::settingsMissing,
          FailureKind::keyStoreNotAnswering, FailureKind::other}) {
        const QString sentence = failureAdvice(kind);
        // A line break separates the advice from the failure's text, so a sentence containing one
        // would blur where the advice ends.
        EXPECT_FALSE(sentence.contains(QLatin1Char('\n')));
        // One Thai letter is enough, which leaves room for Latin words or digits within the
        // sentence.
        EXPECT_TRUE(
            std::any_of(sentence.cbegin(), sentence.cend(), [](QChar c) { return c.script() == QChar::Script_Thai; }));
        sentences.insert(sentence);
    }
    // The set drops repeats, so two kinds sharing a sentence would leave seven.
    EXPECT_EQ(sentences.size(), 8);
}

} // namespace
