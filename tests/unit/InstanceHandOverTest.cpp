/*
 * Tests how a later start asks the running instance, over a Unix socket, to open its library
 * window. The fixture points the runtime and temporary folders at a tree of its own, so the socket
 * paths are known before a listener is built. Requests come either from the real client call on
 * another thread or as raw bytes from a plain socket. The listener's callback must run on the
 * message thread, so a test has to run the message loop before it reads the request count.
 */
#include "app/InstanceHandOver.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <future>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The whole message, with its line end: the malformed cases below differ from it by as little as
// one character.
const std::string validRequest = "WAVELIFT OPEN-LIBRARY 1\n";

/** Sets an environment variable for the test's life, or removes it when value is null; restores it after. */
class ScopedEnvironmentVariable final
{
public:
    ScopedEnvironmentVariable (const char* nameToSet, const char* value)
        : name (nameToSet)
    {
        // Copied, because the text that getenv points to may change or go once the variable is set
        // again.
        if (const auto* previous = std::getenv (name))
            previousValue = std::make_unique<std::string> (previous);

        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironmentVariable()
    {
        // A null pointer means the variable did not exist, which differs from one that was set to
        // an empty text; it is then removed and not set to "".
        if (previousValue != nullptr)
            ::setenv (name, previousValue->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the callers pass string
    // literals.
    const char* name;
    std::unique_ptr<std::string> previousValue;
};

sockaddr_un addressOf (const std::string& path)
{
    // Zeroed first and copied one byte short of the array, so the path always ends in a null; a
    // longer path would be cut.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
    return address;
}

/** What the listener answers to bytes sent whole, the client then closing its side: empty when it closes
    the connection without a word. */
std::string exchange (const std::string& socketPath, const std::string& bytes)
{
    const auto connection = ::socket (AF_UNIX, SOCK_STREAM, 0);
    const auto address = addressOf (socketPath);

    if (::connect (connection, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (connection);
        // Not an empty text, since that stands for a connection closed without an answer.
        return "(no connection)";
    }

    ::send (connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown (connection, SHUT_WR);

    std::string reply;
    char buffer[64];

    // The reply may come in several parts. The loop ends when the listener closes (0) and also on
    // an error (-1), so a connection reset before any reply counts as silence too.
    for (ssize_t got; (got = ::recv (connection, buffer, sizeof (buffer), 0)) > 0;)
        reply.append (buffer, (size_t) got);

    ::close (connection);
    return reply;
}

bool isSocket (const std::string& path)
{
    struct stat info
    {
    };

    // Uses lstat, so a symbolic link that leads to a socket does not count as one.
    return ::lstat (path.c_str(), &info) == 0 && S_ISSOCK (info.st_mode);
}

/** Leaves a socket file behind, as an instance that crashed would. */
void leaveStaleSocket (const std::string& path)
{
    const auto abandoned = ::socket (AF_UNIX, SOCK_STREAM, 0);
    const auto address = addressOf (path);
    // Binding creates the file and closing the descriptor does not remove it. Without a listen
    // call, nobody can connect to what is left.
    ASSERT_EQ (::bind (abandoned, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    ::close (abandoned);
}

//==============================================================================
/** A runtime folder and a temporary folder of the test's own, so that nothing meets a running Wavelift. */
class InstanceHandOverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp writes the unique name into it.
        // The short root keeps the socket paths within sun_path: for user 1000 the fallback socket
        // takes 57 characters, and Linux has room for 108.
        char pattern[] = "/tmp/wl-handover-XXXXXX";
        ASSERT_NE (::mkdtemp (pattern), nullptr);
        root = pattern;
        runtimeFolder = root + "/run";
        temporaryFolder = root + "/tmp";
        ASSERT_EQ (::mkdir (runtimeFolder.c_str(), 0700), 0);
        ASSERT_EQ (::mkdir (temporaryFolder.c_str(), 0755), 0);

        // Set before a test body builds its listener; listener and client live in the same process
        // and so see the same two folders.
        runtimeVariable = std::make_unique<ScopedEnvironmentVariable> ("XDG_RUNTIME_DIR", runtimeFolder.c_str());
        temporaryVariable = std::make_unique<ScopedEnvironmentVariable> ("TMPDIR", temporaryFolder.c_str());
    }

    void TearDown() override
    {
        runtimeVariable.reset();
        temporaryVariable.reset();
        // The test's own listeners are locals of its body, so they have ended before the folder
        // goes.
        juce::File (root).deleteRecursively();
    }

    std::string runtimeSocket() const { return runtimeFolder + "/wavelift.socket"; }
    // Named after the effective user, so the tests also find it when they run as root.
    std::string fallbackFolder() const { return temporaryFolder + "/wavelift-" + std::to_string (::geteuid()); }
    std::string fallbackSocket() const { return fallbackFolder() + "/wavelift.socket"; }

    std::function<void()> countRequests()
    {
        return [this]
        {
            // The counter is a plain int without a lock, which holds only as long as both the
            // callback and the tests use it on this one thread.
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            ++requests;
        };
    }

    /** Runs the message loop until the requests have arrived, or for the time given. */
    void runMessageLoopUntil (int expectedRequests, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        // Short slices of 10 ms let the count be looked at again soon. When no request is expected
        // to come, the loop runs for the full time and so catches a late one.
        while (requests < expectedRequests && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    /** A later start's request, made off the message thread as it is from another process; its result. */
    juce::String requestFromLaterStart (int expectedRequests)
    {
        // Run on its own thread because this one has to go on dispatching messages: the callback
        // cannot run while the test waits for the client's result.
        auto result = std::async (std::launch::async, []
                                  {
                                      return InstanceHandOver::requestLibraryWindow();
                                  });
        // The number expected is the total since the test began, not the number of new requests.
        // After 10 seconds the wait ends and the caller's check of the count fails.
        runMessageLoopUntil (expectedRequests, 10000);
        return result.get();
    }

    std::string root, runtimeFolder, temporaryFolder;
    std::unique_ptr<ScopedEnvironmentVariable> runtimeVariable, temporaryVariable;
    int requests = 0;
};
} // namespace

//==============================================================================
TEST_F (InstanceHandOverTest, RequestOfALaterStartReachesTheRunningInstance)
{
    // The name is already taken by a dead socket, so a plain bind would fail with "address in
    // use"; the listener has to get past it.
    leaveStaleSocket (runtimeSocket());

    {
        InstanceHandOver handOver (countRequests());
        ASSERT_EQ (handOver.getListeningProblem(), juce::String());

        struct stat info
        {
        };

        ASSERT_EQ (::lstat (runtimeSocket().c_str(), &info), 0);
        EXPECT_TRUE (S_ISSOCK (info.st_mode));
        // Read and write for the owner alone: connecting to a Unix socket on Linux needs write
        // permission on its file.
        EXPECT_EQ (info.st_mode & 0777, 0600u);

        EXPECT_EQ (requestFromLaterStart (1), juce::String());
        EXPECT_EQ (requests, 1);

        // A second listener must neither take the socket over nor remove it as it ends.
        {
            InstanceHandOver another ([]
                                      {
                                          FAIL() << "the second listener heard a request";
                                      });
            EXPECT_TRUE (another.getListeningProblem().contains ("already listens"));
        }

        // Asked after the second listener is gone: it shows that its end left the first one's
        // socket in place.
        EXPECT_EQ (requestFromLaterStart (2), juce::String());
        EXPECT_EQ (requests, 2);
    }

    EXPECT_FALSE (isSocket (runtimeSocket())) << "the socket outlives its instance";
}

TEST_F (InstanceHandOverTest, AnInstanceLeavesASocketThatReplacedItsOwnAlone)
{
    // Held by pointer so that it can be ended while its successor still runs.
    auto first = std::make_unique<InstanceHandOver> ([]
                                                     {
                                                         FAIL() << "the first instance heard a request";
                                                     });
    ASSERT_EQ (first->getListeningProblem(), juce::String());

    // Its socket's name is taken over while it runs, as by a start in another session of the same user.
    ::unlink (runtimeSocket().c_str());
    // The name is free again, so this binds a new socket file at the same path while the first
    // still holds its old, now nameless one.
    InstanceHandOver successor (countRequests());
    ASSERT_EQ (successor.getListeningProblem(), juce::String());

    first.reset();
    // A first instance that removed its socket by path alone would have deleted the successor's
    // file here.
    EXPECT_TRUE (isSocket (runtimeSocket()));
    EXPECT_EQ (requestFromLaterStart (1), juce::String());
    EXPECT_EQ (requests, 1);
}

TEST_F (InstanceHandOverTest, IgnoresMalformedRequests)
{
    InstanceHandOver handOver (countRequests());
    ASSERT_EQ (handOver.getListeningProblem(), juce::String());

    // Each entry breaks one rule: nothing sent, an empty line, no line end, another version, other
    // case, a leading space, a second request after a good one, a long run without a line end, and
    // a null in place of a space. The last needs its length of 24 given, or the text would stop at
    // the null.
    const std::string malformed[] = {
        "",
        "\n",
        "WAVELIFT OPEN-LIBRARY 1",
        "WAVELIFT OPEN-LIBRARY 2\n",
        "wavelift open-library 1\n",
        " WAVELIFT OPEN-LIBRARY 1\n",
        validRequest + "WAVELIFT OPEN-LIBRARY 1\n",
        std::string (4096, 'A'),
        std::string ("WAVELIFT\0OPEN-LIBRARY 1\n", 24),
    };

    for (const auto& message : malformed)
        EXPECT_EQ (exchange (runtimeSocket(), message), "") << "answered '" << message << "'";

    // None of the messages may count, so this waits the full 300 ms for a callback that was posted
    // late.
    runMessageLoopUntil (1, 300);
    EXPECT_EQ (requests, 0);

    // The listener is still there for a well-formed request.
    EXPECT_EQ (exchange (runtimeSocket(), validRequest), "OK\n");
    // The answer above arrived while this thread was blocked in the exchange and no message loop
    // ran; the callback needs the loop to run now.
    runMessageLoopUntil (1, 5000);
    EXPECT_EQ (requests, 1);
}

TEST_F (InstanceHandOverTest, IgnoresARequestFromAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to connect as another user";

    InstanceHandOver handOver (countRequests());
    ASSERT_EQ (handOver.getListeningProblem(), juce::String());

    // The child connects as user 65534 (its effective user, which the listener sees), keeping root's file
    // access only to reach the owner-only socket at all. It allocates nothing: other threads may have held
    // the allocator's locks when the process was forked.
    const auto address = addressOf (runtimeSocket());
    // The address is worked out before the fork, so the child has only system calls left to make.
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // This also moves the file system user to 65534, which is why setfsuid has to come after
        // it to give root's file access back.
        if (::seteuid (65534) != 0)
            ::_exit (2);

        ::setfsuid (0);
        const auto connection = ::socket (AF_UNIX, SOCK_STREAM, 0);

        if (::connect (connection, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
            ::_exit (3);

        ::send (connection, validRequest.data(), validRequest.size(), MSG_NOSIGNAL);
        ::shutdown (connection, SHUT_WR);
        // Any byte received means an answer and exit code 1; a close or an error gives 0. The
        // child leaves by _exit, so it runs none of the parent's exit handlers or test clean-up.
        char reply[8];
        ::_exit (::recv (connection, reply, sizeof (reply), 0) > 0 ? 1 : 0);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "1: the listener answered another user; 2: no change of user; 3: no connection";

    runMessageLoopUntil (1, 300);
    EXPECT_EQ (requests, 0);
}

TEST_F (InstanceHandOverTest, PassesOverAnUnsafeRuntimeFolder)
{
    const auto linkedFolder = root + "/linked";
    const auto openFolder = root + "/open";
    ASSERT_EQ (::symlink (runtimeFolder.c_str(), linkedFolder.c_str()), 0);
    ASSERT_EQ (::mkdir (openFolder.c_str(), 0700), 0);
    // The mode given to mkdir is narrowed by the process's umask, while chmod sets exactly 0755.
    ASSERT_EQ (::chmod (openFolder.c_str(), 0755), 0);

    struct Case
    {
        const char* what;
        const char* runtime;
        std::string socketThatMustNotExist;
    };

    // The first three name a socket that would exist had the listener used the folder after all.
    // With no variable set there is no such path, so the empty text skips that check.
    const Case cases[] = {
        { "a link to a private folder", linkedFolder.c_str(), runtimeSocket() },
        { "a folder others may enter", openFolder.c_str(), openFolder + "/wavelift.socket" },
        { "a relative path", "run", runtimeSocket() },
        { "no runtime folder", nullptr, {} },
    };

    auto expectedRequests = 0;

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        // Declared before the listener and so destroyed after it: the variable stays in place for
        // the listener's whole life.
        const ScopedEnvironmentVariable runtime ("XDG_RUNTIME_DIR", testCase.runtime);

        InstanceHandOver handOver (countRequests());
        EXPECT_EQ (handOver.getListeningProblem(), juce::String());
        EXPECT_TRUE (isSocket (fallbackSocket()));

        if (! testCase.socketThatMustNotExist.empty())
        {
            EXPECT_FALSE (isSocket (testCase.socketThatMustNotExist));
        }

        // The fixture's counter runs on through the cases, so the total expected grows by one each
        // time, from 1 to 4.
        EXPECT_EQ (requestFromLaterStart (++expectedRequests), juce::String());
        EXPECT_EQ (requests, expectedRequests);

        struct stat info
        {
        };

        ASSERT_EQ (::lstat (fallbackFolder().c_str(), &info), 0);
        EXPECT_TRUE (S_ISDIR (info.st_mode));
        // SetUp makes only the temporary folder above this one, so the mode seen here is the one
        // the listener gave it.
        EXPECT_EQ (info.st_mode & 0777, 0700u);
    }
}

TEST_F (InstanceHandOverTest, RefusesAFallbackFolderThatIsNotTheUsersOwn)
{
    const ScopedEnvironmentVariable noRuntimeFolder ("XDG_RUNTIME_DIR", nullptr);
    // A private folder of the user's own, so in the link case nothing but the link itself can be
    // the reason to refuse.
    const auto elsewhere = root + "/elsewhere";
    ASSERT_EQ (::mkdir (elsewhere.c_str(), 0700), 0);

    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        const char* problem;
    };

    const auto folder = fallbackFolder();
    // Each case spoils one property and keeps the others: the first is the user's own folder but
    // open, the last is closed to others but has another owner.
    const Case cases[] = {
        { "open to others", [&]
          {
              ::mkdir (folder.c_str(), 0700), ::chmod (folder.c_str(), 0777);
          },
          "open to other users" },
        { "a link", [&]
          {
              ::symlink (elsewhere.c_str(), folder.c_str());
          },
          "not a folder" },
        { "another user's", [&]
          {
              ::mkdir (folder.c_str(), 0700), (void) ::chown (folder.c_str(), 65534, 65534);
          },
          "another user" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);

        if (juce::String (testCase.what) == "another user's" && ::geteuid() != 0)
            continue; // only root can give a folder away

        // Needs the name to be free. That is why the loop ends with both unlink, which removes the
        // link, and rmdir, which removes a folder; the one that does not fit just fails.
        testCase.prepare();

        InstanceHandOver handOver (countRequests());
        EXPECT_TRUE (handOver.getListeningProblem().contains (testCase.problem)) << handOver.getListeningProblem();
        EXPECT_FALSE (isSocket (elsewhere + "/wavelift.socket"));
        EXPECT_FALSE (isSocket (fallbackSocket()));

        // A later start is told at once why it cannot reach the instance.
        EXPECT_TRUE (InstanceHandOver::requestLibraryWindow().contains (testCase.problem));
        EXPECT_EQ (requests, 0);

        ::unlink (folder.c_str());
        ::rmdir (folder.c_str());
    }
}
