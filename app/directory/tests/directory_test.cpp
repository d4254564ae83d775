// The directory client against a local stand-in: the form and its Base64 action, the
// basic authentication and user agent sent up front, redirects, the answer rules of the
// three request kinds, the block check, an unreachable or silent service, and requests
// that return at once and answer later (or not at all when their caller is gone).
#include "app/config/globalfunct.h"
#include "app/config/texts.h"
#include "app/directory/blockcheck.h"
#include "app/directory/directoryclient.h"
#include "standin.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* kUid = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";

class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        client.setServiceUrl(service.url());
        client.setLogSink([this](const QString& line) { logLines << line; });
    }
    bool appFirst = (coreApp(), true); // network objects need the application
    DirectoryStandIn service;
    DirectoryClient client;
    QStringList logLines;

    // Starts a request, checks that it returned before its answer, and runs the event loop
    // until done got the result.
    template <class R, class Start>
    R finish(Start start)
    {
        std::optional<R> got;
        start([&got](const R& r) { got = r; });
        EXPECT_FALSE(got.has_value()) << "the request waited for its answer";
        EXPECT_TRUE(processUntil([&] { return got.has_value(); }));
        return got.value_or(R{});
    }
    bool sendReport(const QString& name, const DirectoryParams& params)
    {
        return finish<bool>([&](auto done) { client.SendeZuWavenestAsync(name, params, nullptr, done); });
    }
    PluginListReply fetchList(const QString& name, const DirectoryParams& params)
    {
        return finish<PluginListReply>([&](auto done) { client.EmpfangeVonWavenest(name, params, nullptr, done); });
    }
    DownloadReply fetchFile(const QString& name, const QString& target, const QString& md5,
                            const DirectoryParams& params)
    {
        return finish<DownloadReply>(
            [&](auto done) { client.DownloadVonWavenest(name, target, md5, params, nullptr, done); });
    }
    DirectoryReply sendSupport(const QString& lang, const QString& subject, const QString& email,
                               const QString& message)
    {
        return finish<DirectoryReply>(
            [&](auto done) { client.SendSupport(lang, subject, email, message, nullptr, done); });
    }
};

// A loopback port that nothing listens on.
int closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const int port = s.serverPort();
    s.close();
    return port;
}

} // namespace

TEST_F(DirectoryTest, ReportGoesAsAFormWithBase64ActionAuthAndUserAgent)
{
    service.answer("/_apis/relayd4/_updates/index.php", {200, "OK", ""});
    SettingsList items;
    items.setValue(QStringLiteral("gateUID"), QString::fromLatin1(kUid));
    items.setValue(QStringLiteral("server"), QStringLiteral("voice.example.org:9987"));
    items.setValue(QStringLiteral("nick"), QStringLiteral("Relais Nord & Süd"));
    bool done = false;
    client.SendeZuWavenestAsync(QStringLiteral("index.php"),
                                DirectoryClient::actionParams(QStringLiteral("GATE-ONLINE"), items), nullptr,
                                [&](bool) { done = true; });
    ASSERT_TRUE(processUntil([&] { return done; }));

    const auto seen = service.seen();
    ASSERT_EQ(seen.size(), 1u);
    const SeenRequest& r = seen[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/_apis/relayd4/_updates/index.php");
    // Order as given; only the action is Base64; braces, blanks, "&" and UTF-8 percent-encoded.
    EXPECT_EQ(r.body, "action=R0FURS1PTkxJTkU%3D&gateUID=%7B0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9%7D"
                      "&server=voice.example.org%3A9987&nick=Relais%20Nord%20%26%20S%C3%BCd");
    EXPECT_EQ(r.form.find("action")->second, "R0FURS1PTkxJTkU=");
    EXPECT_EQ(r.form.find("action")->second, Base64Text(QStringLiteral("GATE-ONLINE")).toStdString());
    EXPECT_EQ(r.form.find("gateUID")->second, kUid);
    EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(r.authorization, "Basic cmRlY2s0OnBsYW5ldDQ4MjY="); // rdeck4:planet4826
    EXPECT_EQ(QString::fromStdString(r.userAgent),
              GetGeneralText(QStringLiteral("NAME")) + QLatin1Char(' ') + GetGeneralText(QStringLiteral("VERS")));
    EXPECT_TRUE(logLines.isEmpty());
}

TEST_F(DirectoryTest, AnswerLongerThanTenCharactersIsSuccess)
{
    struct Case {
        int status;
        std::string body;
        bool ok;
    };
    const Case cases[] = {
        {200, "", false},
        {200, "0123456789", false}, // exactly 10
        {200, "0123456789A", true}, // 11
        // Characters, not bytes: 9 characters in 12 bytes, 11 characters in 14 bytes.
        {200,
         "Gr\xC3\xBC\xC3\x9F"
         "e S\xC3\xBC"
         "d",
         false},
        {200,
         "Gr\xC3\xBC\xC3\x9F"
         "e, S\xC3\xBC"
         "d!",
         true},
        {200, "BLACKLIST: no entry for this installation", true},
        {500, "Internal Server Error, long enough", false},
        {404, "Not Found: a long enough error page", false},
    };
    for (const Case& c : cases) {
        service.answer("/_apis/relayd4/_updates/index.php", {c.status, c.body, ""});
        EXPECT_EQ(
            sendReport(QStringLiteral("index.php"), DirectoryClient::actionParams(QStringLiteral("APP-BLACKLIST"))),
            c.ok)
            << c.status << " " << c.body;
    }
}

TEST_F(DirectoryTest, RedirectIsFollowedWithFormAndAuth)
{
    service.answer("/_apis/relayd4/_updates/index.php", {307, "", service.url().toStdString() + "moved/index.php"});
    service.answer("/moved/index.php", {200, "registered gateway", ""});
    SettingsList items;
    items.setValue(QStringLiteral("gateUID"), QString::fromLatin1(kUid));
    EXPECT_TRUE(
        sendReport(QStringLiteral("index.php"), DirectoryClient::actionParams(QStringLiteral("GATE-OFFLINE"), items)));
    const auto seen = service.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].path, "/moved/index.php");
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, seen[0].body);
    EXPECT_EQ(seen[1].authorization, "Basic cmRlY2s0OnBsYW5ldDQ4MjY=");

    // A plain "moved" (302) is followed too.
    service.answer("/_apis/relayd4/_updates/index.php", {302, "", "/moved/index.php"});
    EXPECT_TRUE(
        sendReport(QStringLiteral("index.php"), DirectoryClient::actionParams(QStringLiteral("GATE-OFFLINE"), items)));
    EXPECT_EQ(service.seen().back().path, "/moved/index.php");
    EXPECT_EQ(service.seen().back().method, "POST");

    // "See other" asks for a GET; a loop ends after a few hops as a failure.
    service.answer("/_apis/relayd4/_updates/index.php", {303, "", "/moved/index.php"});
    EXPECT_TRUE(
        sendReport(QStringLiteral("index.php"), DirectoryClient::actionParams(QStringLiteral("GATE-OFFLINE"), items)));
    EXPECT_EQ(service.seen().back().method, "GET");
    service.answer("/_apis/relayd4/_updates/index.php", {302, "", "/_apis/relayd4/_updates/index.php"});
    const size_t before = service.count();
    EXPECT_FALSE(
        sendReport(QStringLiteral("index.php"), DirectoryClient::actionParams(QStringLiteral("GATE-OFFLINE"), items)));
    EXPECT_LE(service.count() - before, 10u);
    EXPECT_EQ(client.pending(), 0);
}

TEST_F(DirectoryTest, PluginListIsReadFromTheRelayd4Root)
{
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<relayd4>\n"
                            " <plugin><ident>4.0.2</ident><md5>0123456789ABCDEF0123456789ABCDEF</md5><sha1>abc</sha1>"
                            "<file>Relaydeck_Link_402.so</file></plugin>\n"
                            " <plugin><file>Relaydeck_Link_401.so</file><ident>4.0.1</"
                            "ident><md5>FEDCBA9876543210FEDCBA9876543210</md5></plugin>\n"
                            "</relayd4>\n";
    service.answer("/_apis/relayd4/_updates/ts3plugin.php", {200, xml, ""});
    SettingsList items;
    items.setValue(QStringLiteral("appUID"), QStringLiteral("[APP]#{1}#[RDK4]"));
    const PluginListReply r =
        fetchList(QStringLiteral("ts3plugin.php"), DirectoryClient::actionParams(QStringLiteral("SHOW-NEW"), items));
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    ASSERT_TRUE(r.list.has_value());
    ASSERT_EQ(r.list->size(), 2);
    EXPECT_EQ(r.list->at(0).ident, QStringLiteral("4.0.2"));
    EXPECT_EQ(r.list->at(0).md5, QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ(r.list->at(0).sha1, QStringLiteral("abc"));
    EXPECT_EQ(r.list->at(0).file, QStringLiteral("Relaydeck_Link_402.so"));
    EXPECT_EQ(r.list->at(1).ident, QStringLiteral("4.0.1"));
    EXPECT_EQ(r.list->at(1).sha1, QString());
    EXPECT_EQ(service.seen()[0].form.find("action")->second, "U0hPVy1ORVc=");
    EXPECT_EQ(service.seen()[0].form.find("appUID")->second, "[APP]#{1}#[RDK4]");

    // Another root: no list, no error. Broken XML or no answer at all: an error.
    struct Case {
        std::string xml;
        bool list;
        bool error;
    };
    const Case cases[] = {
        {"<updates><plugin><ident>1</ident></plugin></updates>", false, false},
        {"<relayd4></relayd4>", true, false},
        {"<relayd4><plugin><ident>1</ident></plugin>", false, true},
        {"no xml here", false, true},
        {"", false, true},
    };
    for (const Case& c : cases) {
        const PluginListReply p = DirectoryClient::parsePluginList(QByteArray::fromStdString(c.xml));
        EXPECT_EQ(p.list.has_value(), c.list) << c.xml;
        EXPECT_EQ(!p.error.isEmpty(), c.error) << c.xml;
    }
}

TEST_F(DirectoryTest, DownloadKeepsOnlyAFileWithTheRightMd5)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("Relaydeck_Link.so"));
    QByteArray content(5000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((i * 37) & 0xFF);
    const QString md5 =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toUpper());
    const std::string encoded = content.toBase64().toStdString();

    struct Case {
        std::string answer;
        QString md5;
        bool ok;
    };
    const Case cases[] = {
        {std::string(4000, 'A'), QString(), false}, // exactly 4000 characters: rejected
        {encoded, md5.toLower(), false},            // the comparison is exact
        {encoded, QStringLiteral("00000000000000000000000000000000"), false},
        {std::string(5000, '#'), md5, false}, // not Base64
    };
    for (const Case& c : cases) {
        service.answer("/_apis/relayd4/_updates/download.php", {200, c.answer, ""});
        const DownloadReply r = fetchFile(QStringLiteral("download.php"), target, c.md5,
                                          DirectoryClient::actionParams(QStringLiteral("DOWNLOAD")));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.isEmpty());
        EXPECT_FALSE(QFile::exists(target)) << c.answer.size();
    }

    service.answer("/_apis/relayd4/_updates/download.php", {200, encoded, ""});
    SettingsList items;
    items.setValue(QStringLiteral("appUID"), QStringLiteral("[APP]#{1}#[RDK4]"));
    items.setValue(QStringLiteral("plugVERS"), QStringLiteral("4.0.2"));
    items.setValue(QStringLiteral("plugFILE"), QStringLiteral("Relaydeck_Link.so"));
    DownloadReply r = fetchFile(QStringLiteral("download.php"), target, md5,
                                DirectoryClient::actionParams(QStringLiteral("DOWNLOAD"), items));
    EXPECT_TRUE(r.ok);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
    f.close();
    EXPECT_EQ(
        service.seen().back().body,
        "action=RE9XTkxPQUQ%3D&appUID=%5BAPP%5D%23%7B1%7D%23%5BRDK4%5D&plugVERS=4.0.2&plugFILE=Relaydeck_Link.so");

    // A later bad download leaves the good file as it was, and no temporary file beside it.
    const struct {
        const char* what;
        CannedAnswer answer;
    } bad[] = {
        {"wrong MD5", {200, std::string(6000, 'B'), ""}},
        {"short answer", {200, encoded.substr(0, 4000), ""}},
        {"cut-off Base64", {200, encoded.substr(0, encoded.size() - 3), ""}},
        {"not Base64", {200, std::string(5000, '#'), ""}},
        {"server error", {500, encoded, ""}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        service.answer("/_apis/relayd4/_updates/download.php", c.answer);
        r = fetchFile(QStringLiteral("download.php"), target, md5,
                      DirectoryClient::actionParams(QStringLiteral("DOWNLOAD")));
        EXPECT_FALSE(r.ok);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), content);
        f.close();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Relaydeck_Link.so")});
    }
}

// Every request returns before its answer: while the service takes its time the event loop
// goes on (a timer fires), and each answer reaches its caller afterwards.
TEST_F(DirectoryTest, RequestsReturnAtOnceAndTheEventLoopRunsWhileTheyAreOut)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Setup.so"));
    const QByteArray content(4500, 'p');
    const QString md5 =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toUpper());
    service.answer("/_apis/relayd4/_updates/index.php", {200, "known installation", ""});
    service.answer("/_apis/relayd4/_updates/ts3plugin.php",
                   {200, "<relayd4><plugin><ident>4.1.0</ident></plugin></relayd4>", ""});
    service.answer("/_apis/relayd4/_updates/download.php", {200, content.toBase64().toStdString(), ""});
    service.answer("/_apis/support/vazeve_post.php", {200, "Thank you", ""});
    service.hold();

    std::optional<bool> sent;
    std::optional<PluginListReply> listed;
    std::optional<DownloadReply> fetched;
    std::optional<DirectoryReply> supported;
    client.SendeZuWavenestAsync(QStringLiteral("index.php"),
                                DirectoryClient::actionParams(QStringLiteral("APP-BLACKLIST")), nullptr,
                                [&](bool ok) { sent = ok; });
    client.EmpfangeVonWavenest(QStringLiteral("ts3plugin.php"),
                               DirectoryClient::actionParams(QStringLiteral("SHOW-NEW")), nullptr,
                               [&](const PluginListReply& r) { listed = r; });
    client.DownloadVonWavenest(QStringLiteral("download.php"), target, md5,
                               DirectoryClient::actionParams(QStringLiteral("DOWNLOAD")), nullptr,
                               [&](const DownloadReply& r) { fetched = r; });
    client.SendSupport(QStringLiteral("en_US"), QStringLiteral("s"), QStringLiteral("e"), QStringLiteral("m"), nullptr,
                       [&](const DirectoryReply& r) { supported = r; });
    EXPECT_EQ(client.pending(), 4);

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    ASSERT_TRUE(processUntil([&] { return service.count() == 4 && ticks >= 3; }));
    EXPECT_FALSE(sent || listed || fetched || supported) << "an answer came before the service gave it";
    EXPECT_FALSE(QFile::exists(target));

    service.release();
    ASSERT_TRUE(processUntil([&] { return sent && listed && fetched && supported; }));
    EXPECT_TRUE(*sent);
    ASSERT_TRUE(listed->list.has_value());
    EXPECT_EQ(listed->list->value(0).ident, QStringLiteral("4.1.0"));
    EXPECT_TRUE(fetched->ok);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
    EXPECT_EQ(supported->body, QByteArray("Thank you"));
    EXPECT_EQ(client.pending(), 0);
}

// A caller gone while its request is out hears nothing, and a download it started writes
// nothing: the file that was there stays.
TEST_F(DirectoryTest, ACallerGoneDuringTheRequestGetsNoCallbackAndNoFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Setup.so"));
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older plugin");
    }
    const QByteArray content(4500, 'n');
    const QString md5 =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toUpper());
    service.answer("/_apis/relayd4/_updates/index.php", {200, "known installation", ""});
    service.answer("/_apis/relayd4/_updates/ts3plugin.php", {200, "<relayd4></relayd4>", ""});
    service.answer("/_apis/relayd4/_updates/download.php", {200, content.toBase64().toStdString(), ""});
    service.answer("/_apis/support/vazeve_post.php", {200, "Thank you", ""});
    service.hold();

    int calls = 0;
    auto* window = new QObject;
    client.SendeZuWavenestAsync(QStringLiteral("index.php"),
                                DirectoryClient::actionParams(QStringLiteral("APP-BLACKLIST")), window,
                                [&](bool) { ++calls; });
    client.EmpfangeVonWavenest(QStringLiteral("ts3plugin.php"),
                               DirectoryClient::actionParams(QStringLiteral("SHOW-NEW")), window,
                               [&](const PluginListReply&) { ++calls; });
    client.DownloadVonWavenest(QStringLiteral("download.php"), target, md5,
                               DirectoryClient::actionParams(QStringLiteral("DOWNLOAD")), window,
                               [&](const DownloadReply&) { ++calls; });
    client.SendSupport(QStringLiteral("en_US"), QStringLiteral("s"), QStringLiteral("e"), QStringLiteral("m"), window,
                       [&](const DirectoryReply&) { ++calls; });
    ASSERT_TRUE(processUntil([&] { return service.count() == 4; }));
    delete window;
    service.release();
    ASSERT_TRUE(processUntil([&] { return client.pending() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("older plugin"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Setup.so")});

    // Without an address the same holds for the "not configured" answer.
    client.setServiceUrl(QString());
    window = new QObject;
    client.SendSupport(QStringLiteral("en_US"), QStringLiteral("s"), QStringLiteral("e"), QStringLiteral("m"), window,
                       [&](const DirectoryReply&) { ++calls; });
    delete window;
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST_F(DirectoryTest, DownloadInBase64LinesIsAcceptedStrayCharactersAreNot)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Setup.so"));
    QByteArray content(6000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((i * 53 + 7) & 0xFF);
    const QString md5 =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toUpper());
    const QByteArray flat = content.toBase64();
    auto wrapped = [&](const QByteArray& eol, int width) {
        QByteArray out;
        for (int i = 0; i < flat.size(); i += width)
            out += flat.mid(i, width) + eol;
        return out.toStdString();
    };
    struct Case {
        const char* what;
        std::string answer;
        bool ok;
    };
    const Case cases[] = {
        {"MIME lines, CR LF", wrapped("\r\n", 76), true},
        {"PEM lines, LF", wrapped("\n", 64), true},
        {"a final line break", flat.toStdString() + "\r\n", true},
        {"a stray character between lines", wrapped("\r\n*", 76), false},
        {"HTML around it", "<html>" + wrapped("\n", 76) + "</html>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(target);
        service.answer("/_apis/relayd4/_updates/download.php", {200, c.answer, ""});
        const DownloadReply r = fetchFile(QStringLiteral("download.php"), target, md5,
                                          DirectoryClient::actionParams(QStringLiteral("DOWNLOAD")));
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(QFile::exists(target), c.ok);
        if (c.ok) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), content);
        }
    }
}

TEST_F(DirectoryTest, SupportFormPostsBase64Fields)
{
    service.answer("/_apis/support/vazeve_post.php", {200, "Danke", ""});
    const DirectoryReply r = sendSupport(QStringLiteral("de_DE"), QStringLiteral("PTT"),
                                         QStringLiteral("op@example.org"), QStringLiteral("Zeile 1\r\nZeile 2"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, QByteArray("Danke"));
    const SeenRequest s = service.seen().at(0);
    EXPECT_EQ(s.path, "/_apis/support/vazeve_post.php");
    const auto field = [&](const char* n) { return QString::fromStdString(s.form.find(n)->second); };
    EXPECT_EQ(field("software"), Base64Text(QStringLiteral("Relaydeck 4.0.x")));
    EXPECT_EQ(field("language"), Base64Text(QStringLiteral("de_DE")));
    EXPECT_EQ(field("subject"), Base64Text(QStringLiteral("PTT")));
    EXPECT_EQ(field("email"), Base64Text(QStringLiteral("op@example.org")));
    EXPECT_EQ(field("message"), Base64Text(QStringLiteral("Zeile 1\r\nZeile 2")));
    EXPECT_EQ(s.body.substr(0, 9), "software=");
    EXPECT_NE(s.body.find("&language="), std::string::npos);
}

TEST_F(DirectoryTest, UnreachableServiceFailsQuietlyWithOneLogLine)
{
    client.setServiceUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(
            sendReport(QStringLiteral("index.php"), DirectoryClient::actionParams(QStringLiteral("APP-BLACKLIST"))));
    const PluginListReply list =
        fetchList(QStringLiteral("ts3plugin.php"), DirectoryClient::actionParams(QStringLiteral("SHOW-NEW")));
    EXPECT_FALSE(list.error.isEmpty());
    EXPECT_FALSE(list.list.has_value());
    const DownloadReply dl = fetchFile(QStringLiteral("download.php"), QStringLiteral("/nonexistent/x"), QString(),
                                       DirectoryClient::actionParams(QStringLiteral("DOWNLOAD")));
    EXPECT_FALSE(dl.ok);
    EXPECT_FALSE(dl.error.isEmpty());
    ASSERT_EQ(logLines.size(), 1) << logLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logLines[0].contains(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(client.pending(), 0);

    // Back again: one more line says so.
    client.setServiceUrl(service.url());
    service.answer("/_apis/relayd4/_updates/index.php", {200, "long enough answer", ""});
    EXPECT_TRUE(
        sendReport(QStringLiteral("index.php"), DirectoryClient::actionParams(QStringLiteral("APP-BLACKLIST"))));
    ASSERT_EQ(logLines.size(), 2);
    EXPECT_TRUE(logLines[1].contains(QStringLiteral("again")));
}

TEST_F(DirectoryTest, SilentServiceEndsWithTheTimeout)
{
    // Accepts connections (through the backlog) and never answers.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(fd, 8), 0);
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    client.setServiceUrl(QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(addr.sin_port)));
    client.setTimeout(300);

    QElapsedTimer t;
    t.start();
    bool done = false;
    bool result = true;
    client.SendeZuWavenestAsync(QStringLiteral("index.php"),
                                DirectoryClient::actionParams(QStringLiteral("APP-BLACKLIST")), nullptr, [&](bool ok) {
                                    result = ok;
                                    done = true;
                                });
    EXPECT_FALSE(done); // the caller goes on at once
    ASSERT_TRUE(processUntil([&] { return done; }));
    EXPECT_FALSE(result);
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_EQ(logLines.size(), 1);
    ::close(fd);
}

TEST_F(DirectoryTest, BlockCheckRepeatsUntilTheServiceAnswers)
{
    BlockCheck check(&client, QStringLiteral("APP-BLACKLIST"), QStringLiteral("appUID"),
                     QStringLiteral("[APP]#{7}#[RDK4]"));
    int answeredCalls = 0;
    check.onAnswered = [&] { ++answeredCalls; };
    check.start();
    EXPECT_TRUE(check.isActive());

    service.answer("/_apis/relayd4/_updates/index.php", {200, "short", ""});
    check.tick();
    EXPECT_TRUE(check.requestPending());
    check.tick(); // still under way: skipped
    ASSERT_TRUE(processUntil([&] { return !check.requestPending(); }));
    EXPECT_EQ(service.count(), 1u);
    EXPECT_FALSE(check.answered());

    service.answer("/_apis/relayd4/_updates/index.php", {200, "known installation", ""});
    check.tick();
    ASSERT_TRUE(processUntil([&] { return !check.requestPending(); }));
    EXPECT_TRUE(check.answered());
    EXPECT_EQ(answeredCalls, 1);
    check.tick(); // stops the timer and sends nothing more
    EXPECT_FALSE(check.isActive());
    EXPECT_EQ(service.count(), 2u);
    for (const SeenRequest& r : service.seen()) {
        EXPECT_EQ(r.form.find("action")->second, "QVBQLUJMQUNLTElTVA==");
        EXPECT_EQ(r.form.find("appUID")->second, "[APP]#{7}#[RDK4]");
    }
}

TEST_F(DirectoryTest, BlockCheckAgainstAnUnreachableServiceKeepsTrying)
{
    client.setServiceUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()));
    BlockCheck check(&client, QStringLiteral("GATE-BLACKLIST"), QStringLiteral("gateUID"), QString::fromLatin1(kUid));
    check.start();
    for (int i = 0; i < 3; ++i) {
        check.tick();
        ASSERT_TRUE(processUntil([&] { return !check.requestPending(); }));
    }
    EXPECT_FALSE(check.answered());
    EXPECT_TRUE(check.isActive());
    EXPECT_EQ(logLines.size(), 1);

    // A client gone with a request under way calls nothing.
    {
        DirectoryClient gone;
        gone.setServiceUrl(service.url());
        BlockCheck other(&gone, QStringLiteral("GATE-BLACKLIST"), QStringLiteral("gateUID"), QString::fromLatin1(kUid));
        other.tick();
    }
    QCoreApplication::processEvents();
}

TEST_F(DirectoryTest, WithoutAnAddressTheServiceIsOffAndNothingIsSent)
{
    // Off by default: no address unless the environment or the setting gives one.
    {
        const QByteArray saved = qgetenv("RELAYDECK_DIRECTORY_URL");
        qunsetenv("RELAYDECK_DIRECTORY_URL");
        EXPECT_EQ(DirectoryClient::defaultServiceUrl(), QString());
        EXPECT_EQ(DirectoryClient::configuredUrl(QString()), QString());
        EXPECT_EQ(DirectoryClient::configuredUrl(QStringLiteral(" https://service.example.net/ ")),
                  QStringLiteral("https://service.example.net/"));
        DirectoryClient fresh;
        EXPECT_FALSE(fresh.isConfigured());
        EXPECT_EQ(fresh.serviceUrl(), QString());
        qputenv("RELAYDECK_DIRECTORY_URL", "http://127.0.0.1:9/");
        EXPECT_EQ(DirectoryClient::configuredUrl(QStringLiteral("https://service.example.net/")),
                  QStringLiteral("http://127.0.0.1:9/"));
        if (saved.isNull())
            qunsetenv("RELAYDECK_DIRECTORY_URL");
        else
            qputenv("RELAYDECK_DIRECTORY_URL", saved);
    }

    client.setServiceUrl(QString());
    EXPECT_FALSE(client.isConfigured());
    service.answer("/_apis/relayd4/_updates/index.php", {200, "known installation", ""});
    service.answer("/_apis/support/vazeve_post.php", {200, "Thank you", ""});

    // Reports: the caller hears "not configured" from the event loop, never at once.
    bool done = false;
    bool result = true;
    client.SendeZuWavenestAsync(QStringLiteral("index.php"),
                                DirectoryClient::actionParams(QStringLiteral("GATE-ONLINE")), nullptr, [&](bool ok) {
                                    result = ok;
                                    done = true;
                                });
    EXPECT_FALSE(done);
    ASSERT_TRUE(processUntil([&] { return done; }));
    EXPECT_FALSE(result);

    // Block check: no request and nothing pending; it keeps waiting for an address.
    BlockCheck check(&client, QStringLiteral("APP-BLACKLIST"), QStringLiteral("appUID"),
                     QStringLiteral("[APP]#{7}#[RDK4]"));
    check.start();
    check.tick();
    EXPECT_FALSE(check.requestPending());
    EXPECT_TRUE(check.isActive());

    // The other requests fail too, from the event loop, with the reason.
    EXPECT_FALSE(
        sendReport(QStringLiteral("index.php"), DirectoryClient::actionParams(QStringLiteral("APP-BLACKLIST"))));
    const DirectoryReply support =
        sendSupport(QStringLiteral("en_US"), QStringLiteral("s"), QStringLiteral("e"), QStringLiteral("m"));
    EXPECT_FALSE(support.ok);
    EXPECT_EQ(support.error, GetExtraText(QStringLiteral("X004")));
    const PluginListReply list =
        fetchList(QStringLiteral("ts3plugin.php"), DirectoryClient::actionParams(QStringLiteral("SHOW-NEW")));
    EXPECT_FALSE(list.error.isEmpty());
    QTemporaryDir dir;
    const DownloadReply dl = fetchFile(QStringLiteral("download.php"), dir.filePath(QStringLiteral("x.so")),
                                       QStringLiteral("00"), DirectoryClient::actionParams(QStringLiteral("DOWNLOAD")));
    EXPECT_FALSE(dl.ok);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.so"))));

    QCoreApplication::processEvents();
    EXPECT_EQ(service.count(), 0u);
    EXPECT_EQ(client.pending(), 0);
    EXPECT_TRUE(logLines.isEmpty());

    // An address set later switches it on.
    client.setServiceUrl(service.url());
    check.tick();
    ASSERT_TRUE(processUntil([&] { return !check.requestPending(); }));
    EXPECT_TRUE(check.answered());
    EXPECT_EQ(service.count(), 1u);
}
