/*
 * Both ends of the hand-over share one rule for finding the socket, findSocketPlace, so they meet
 * without being told a path. The running instance's Listener binds there in its constructor and
 * serves one connection at a time on its own thread; a valid request is posted to the message
 * thread and then answered. A later start goes through requestLibraryWindow, which repeats
 * tryHandOver while the failure looks like an instance still starting up. Each end checks the
 * other's user before it sends or reads anything, and failures travel back as text, an empty
 * string meaning success.
 */
#include "InstanceHandOver.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// The one request there is, and the answer that says it was taken. Anything else is ignored.
constexpr char requestMessage[] = "WAVELIFT OPEN-LIBRARY 1\n";
constexpr char acceptedReply[] = "OK\n";
// sizeof counts the terminating null, which is never sent: "OK\n" occupies 4 bytes but is 3 on the
// wire.
constexpr size_t requestLength = sizeof (requestMessage) - 1;
constexpr size_t replyLength = sizeof (acceptedReply) - 1;

constexpr const char* socketName = "wavelift.socket";

// A later start waits this long for a running instance that has not opened its socket yet: it may be
// starting at the same moment.
constexpr double handOverTimeoutMs = 5000.0;
// How long a later start waits for the reply. It is longer than requestTimeoutMs because the
// listener serves connections in turn, and one silent connection ahead can hold it for that whole
// time.
constexpr int exchangeTimeoutMs = 2000;

// How long the running instance gives a connection to send its request.
constexpr int requestTimeoutMs = 1000;

juce::String describeError (int error)
{
    return juce::String (std::strerror (error));
}

/** A socket that closes itself. */
struct ScopedSocket
{
    explicit ScopedSocket (int descriptorToOwn)
        : descriptor (descriptorToOwn)
    {
    }

    ~ScopedSocket()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    const int descriptor;

    // A copy would close the same descriptor a second time, by when the number might belong to
    // something else.
    JUCE_DECLARE_NON_COPYABLE (ScopedSocket)
};

/** An empty string when the folder is a real folder (not a link), of this user, that nobody else may
    enter; else what is wrong with it. */
juce::String describeUnsafeFolder (const std::string& folder, int& lstatError)
{
    struct stat info
    {
    };

    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test below. The error
    // number goes back to the caller, which must tell a missing folder from an unsuitable one.
    lstatError = ::lstat (folder.c_str(), &info) == 0 ? 0 : errno;

    if (lstatError != 0)
        return juce::String (folder) + ": " + describeError (lstatError);

    if (! S_ISDIR (info.st_mode))
        return juce::String (folder) + " is not a folder";

    if (info.st_uid != ::geteuid())
        return juce::String (folder) + " belongs to another user";

    // The mask takes in the set-id and sticky bits as well, so the mode must be exactly 0700: 0755
    // is refused, and so is 01700.
    if ((info.st_mode & 07777) != 0700)
        return juce::String (folder) + " is open to other users (mode " + juce::String::formatted ("%o", (unsigned int) (info.st_mode & 07777)) + ")";

    return {};
}

bool fitsInSocketAddress (const std::string& path)
{
    // Strictly less, because the terminating null has to fit in sun_path too.
    return path.size() < sizeof (sockaddr_un::sun_path);
}

sockaddr_un makeSocketAddress (const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Copies the null along with the path. There is no bounds check here: callers pass only paths
    // that findSocketPlace has put through fitsInSocketAddress.
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

/** Where the socket lives: the user's runtime folder when it is safe, else a folder of the user's own in
    the temporary folder. */
struct SocketPlace
{
    std::string path;
    juce::String problem;
    // Set only when the fallback folder does not exist, which a later start takes as a reason to
    // try again.
    bool folderMissing = false;
};

// The listener passes true and may create the fallback folder; a later start passes false and only
// looks. With neither variable set, user 1000 gets /tmp/wavelift-1000/wavelift.socket. An empty
// path in the result means there is no usable place, and problem says why.
SocketPlace findSocketPlace (bool createFolder)
{
    int error = 0;

    if (const auto* runtimeFolder = std::getenv ("XDG_RUNTIME_DIR"); runtimeFolder != nullptr && runtimeFolder[0] == '/')
    {
        const auto path = std::string (runtimeFolder) + "/" + socketName;

        // An unsuitable runtime folder or an overlong path is not reported: the search moves on to
        // the temporary folder.
        if (describeUnsafeFolder (runtimeFolder, error).isEmpty() && fitsInSocketAddress (path))
            return { path, {}, false };
    }

    const auto* temporaryFolder = std::getenv ("TMPDIR");
    const std::string base = temporaryFolder != nullptr && temporaryFolder[0] == '/' ? temporaryFolder : "/tmp";
    const auto folder = base + "/wavelift-" + std::to_string (::geteuid());

    // The mode is set apart from mkdir, which the process's umask would narrow.
    if (createFolder && ::mkdir (folder.c_str(), 0700) == 0)
        ::chmod (folder.c_str(), 0700);

    // Checked even when mkdir has just run, since the name may already have existed with another
    // owner, another mode or as a link.
    if (const auto problem = describeUnsafeFolder (folder, error); problem.isNotEmpty())
        return { {}, problem, error == ENOENT };

    const auto path = folder + "/" + socketName;

    if (! fitsInSocketAddress (path))
        return { {}, juce::String (path) + " is too long for a socket's name", false };

    return { path, {}, false };
}

/** An empty string when the other end of the connection runs as this user; else what it is. */
juce::String describeForeignPeer (int connection)
{
    // The kernel supplies these credentials, so the other end cannot state a user of its own
    // choosing.
    ucred peer {};
    socklen_t size = sizeof (peer);

    if (::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return "its user cannot be told: " + describeError (errno);

    if (peer.uid != ::geteuid())
        return "it runs as user " + juce::String ((int) peer.uid);

    return {};
}

bool isSocketOfThisUser (const struct stat& info)
{
    return S_ISSOCK (info.st_mode) && info.st_uid == ::geteuid();
}

/** Receives until size bytes have arrived, the other end has closed, or the time is up; returns how many
    bytes arrived. */
size_t receiveWithin (int connection, char* buffer, size_t size, int timeoutMs, bool stopAtNewLine)
{
    // One deadline covers the whole message, so a sender that delivers a byte at a time cannot
    // stretch the wait.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    size_t received = 0;

    while (received < size)
    {
        const auto remainingMs = (int) (deadline - juce::Time::getMillisecondCounterHiRes());

        if (remainingMs <= 0)
            break;

        pollfd readable { connection, POLLIN, 0 };

        if (::poll (&readable, 1, remainingMs) <= 0)
            break;

        const auto got = ::recv (connection, buffer + received, size - received, 0);

        // Zero means the other end has closed and a negative value is an error; either way the
        // caller gets the count so far and compares it with the length it expects.
        if (got <= 0)
            break;

        received += (size_t) got;

        if (stopAtNewLine && std::memchr (buffer, '\n', received) != nullptr)
            break;
    }

    return received;
}

/** One try at handing the request over. */
struct HandOverAttempt
{
    bool handedOver = false;
    bool worthRetrying = false;
    juce::String problem;
};

HandOverAttempt tryHandOver()
{
    const auto place = findSocketPlace (false);

    if (place.path.empty())
        return { false, place.folderMissing, place.problem };

    struct stat info
    {
    };

    if (::lstat (place.path.c_str(), &info) != 0)
    {
        // Saved at once, because building the message below could change errno.
        const auto error = errno;
        // A missing socket file may mean that the running instance has not bound it yet, so this
        // is worth another try; other errors are final.
        return { false, error == ENOENT, juce::String (place.path) + ": " + describeError (error) };
    }

    if (! isSocketOfThisUser (info))
        return { false, false, juce::String (place.path) + " is not a socket of this user's" };

    const ScopedSocket connection (::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));

    if (connection.descriptor < 0)
        return { false, false, "no socket: " + describeError (errno) };

    const auto address = makeSocketAddress (place.path);

    if (::connect (connection.descriptor, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        const auto error = errno;
        // A refused connection means that the file is there but nobody listens: either the
        // instance is between bind and listen, or the file is left over and about to be replaced.
        return { false, error == ECONNREFUSED || error == ENOENT, juce::String (place.path) + ": " + describeError (error) };
    }

    if (const auto foreign = describeForeignPeer (connection.descriptor); foreign.isNotEmpty())
        return { false, false, juce::String (place.path) + " is served by another program: " + foreign };

    // MSG_NOSIGNAL turns a connection closed by the other end into an error; without it SIGPIPE
    // would by default end the process.
    if (::send (connection.descriptor, requestMessage, requestLength, MSG_NOSIGNAL) != (ssize_t) requestLength)
        return { false, false, "the request could not be sent: " + describeError (errno) };

    char reply[replyLength] {};

    if (receiveWithin (connection.descriptor, reply, replyLength, exchangeTimeoutMs, false) != replyLength
        || std::memcmp (reply, acceptedReply, replyLength) != 0)
        return { false, false, "the running Wavelift did not answer" };

    return { true, false, {} };
}
} // namespace

//==============================================================================
struct InstanceHandOver::Listener final : private juce::Thread
{
    explicit Listener (std::function<void()> onLibraryRequested)
        : Thread ("Wavelift hand-over")
        , requestTarget (std::make_shared<std::function<void()>> (std::move (onLibraryRequested)))
    {
        const auto place = findSocketPlace (true);

        if (place.path.empty())
        {
            problem = place.problem;
            return;
        }

        socketPath = place.path;
        struct stat existing
        {
        };

        if (::lstat (socketPath.c_str(), &existing) == 0)
        {
            if (! isSocketOfThisUser (existing))
            {
                problem = juce::String (socketPath) + " is in the way and is not a socket of this user's";
                return;
            }

            // Has to come before the unlink: removing a socket that is still served would cut its
            // owner off from later starts.
            if (isListenedTo())
            {
                problem = "another Wavelift already listens at " + juce::String (socketPath);
                return;
            }

            // Left behind by an instance that ended without removing it.
            ::unlink (socketPath.c_str());
        }

        // Non-blocking, so that accept4 returns at once if a client has gone between poll and
        // accept, instead of holding the thread where it cannot see a request to stop.
        listening = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const auto address = makeSocketAddress (socketPath);

        // The order matters: bind creates the file, chmod narrows it before listen lets anyone
        // connect, and the closing lstat records which file was made.
        if (listening < 0
            || ::bind (listening, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
            || ::chmod (socketPath.c_str(), 0600) != 0
            || ::listen (listening, 8) != 0
            || ::lstat (socketPath.c_str(), &existing) != 0)
        {
            problem = juce::String (socketPath) + ": " + describeError (errno);
            closeAndRemove();
            return;
        }

        boundDevice = existing.st_dev;
        boundInode = existing.st_ino;
        // Started last, when the descriptor the thread reads is final.
        startThread();
    }

    ~Listener() override
    {
        // The thread must be gone before its descriptor is closed. It notices the stop after at
        // most a 100 ms poll or one connection's wait of about a second, well inside these 4
        // seconds.
        stopThread (4 * requestTimeoutMs);
        closeAndRemove();

        // A request posted before the thread stopped finds nobody to tell.
        *requestTarget = nullptr;
    }

    // Written only in the constructor, so it can be read later without a lock.
    juce::String problem;

private:
    bool isListenedTo() const
    {
        // Connects and hangs up without sending; a listener at the other end receives 0 bytes and
        // drops the connection.
        const ScopedSocket probe (::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const auto address = makeSocketAddress (socketPath);
        return probe.descriptor >= 0
               && ::connect (probe.descriptor, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    }

    void closeAndRemove()
    {
        // Also the way out when the constructor gave up before making a socket, so a file
        // belonging to someone else stays where it is.
        if (listening < 0)
            return;

        ::close (listening);
        listening = -1;

        // Only the socket this instance made: another may have taken the name since.
        struct stat current
        {
        };

        // Device and inode together identify the file, where the path alone could by now name a
        // newer instance's socket.
        if (::lstat (socketPath.c_str(), &current) == 0 && current.st_dev == boundDevice && current.st_ino == boundInode)
            ::unlink (socketPath.c_str());
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd incoming { listening, POLLIN, 0 };

            if (::poll (&incoming, 1, 100) <= 0)
                continue;

            const ScopedSocket connection (::accept4 (listening, nullptr, nullptr, SOCK_CLOEXEC));

            if (connection.descriptor >= 0)
                serve (connection.descriptor);
        }
    }

    void serve (int connection)
    {
        if (describeForeignPeer (connection).isNotEmpty())
            return;

        // One byte more than the request, so that a longer message is seen as such.
        char received[requestLength + 1] {};

        // Reading stops at the newline or at 25 bytes; only exactly the 24 of the request pass.
        // Anything else is dropped without a reply, which the sender reports as no answer.
        if (receiveWithin (connection, received, sizeof (received), requestTimeoutMs, true) != requestLength
            || std::memcmp (received, requestMessage, requestLength) != 0)
            return;

        // The lambda holds the shared target and not this, so it may run after the Listener is
        // gone: it then finds an empty function. The reply follows the posting and does not wait
        // for the window.
        juce::MessageManager::callAsync ([target = requestTarget]
                                         {
                                             if (*target != nullptr)
                                                 (*target)();
                                         });

        ::send (connection, acceptedReply, replyLength, MSG_NOSIGNAL);
    }

    std::shared_ptr<std::function<void()>> requestTarget;
    std::string socketPath;
    int listening = -1;
    dev_t boundDevice = 0;
    ino_t boundInode = 0;
};

//==============================================================================
InstanceHandOver::InstanceHandOver (std::function<void()> onLibraryRequested)
    : listener (std::make_unique<Listener> (std::move (onLibraryRequested)))
{
}

// Defined here because destroying the unique_ptr needs the complete Listener type.
InstanceHandOver::~InstanceHandOver() = default;

juce::String InstanceHandOver::getListeningProblem() const
{
    return listener->problem;
}

// Blocks the calling thread, trying at least once and then about every 50 ms until the deadline;
// the last attempt's problem is the one returned.
juce::String InstanceHandOver::requestLibraryWindow()
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + handOverTimeoutMs;

    for (;;)
    {
        const auto attempt = tryHandOver();

        if (attempt.handedOver)
            return {};

        if (! attempt.worthRetrying || juce::Time::getMillisecondCounterHiRes() >= deadline)
            return attempt.problem;

        juce::Thread::sleep (50);
    }
}
