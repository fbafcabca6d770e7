// The demo upload receiver (demo/upload) behind PHP's built-in server, driven by our client.

#include "desk/upload_client.h"

#include "qcoro_test.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using velmora::Api;
using velmora::HttpClient;
using velmora::MultipartForm;

namespace {

constexpr char kDemoKey[] = "DemoKey0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL";

class DemoReceiver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_store.isValid());
        {
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
            m_port = probe.serverPort();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMORA_DEMO_API_KEY"), QString::fromLatin1(kDemoKey));
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::ForwardedChannels);
        m_server.start(QStringLiteral(VELMORA_DEMO_UPLOAD_SERVE),
                       {QString::number(m_port), m_store.filePath(QStringLiteral("uploads"))});
        ASSERT_TRUE(m_server.waitForStarted(5000));
        // The server is ready once it accepts a connection.
        for (int attempt = 0; attempt < 100; ++attempt) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(100))
                return;
            ASSERT_EQ(m_server.state(), QProcess::Running) << "the demo receiver stopped";
            QThread::msleep(50);
        }
        FAIL() << "the demo receiver did not start listening";
    }

    void TearDown() override
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

    MultipartForm form(const QByteArray &key, const QByteArray &picture) const
    {
        MultipartForm f;
        const QString id = QStringLiteral("00012_345_20260311140309");
        const std::pair<const char *, QString> fields[] = {
            {"id", id},
            {"hospcode", QStringLiteral("00012")},
            {"hn", QStringLiteral("345")},
            {"cid", QStringLiteral("A123")},
            {"pname", QString()},
            {"fname", QStringLiteral("สมชาย")},
            {"lname", QStringLiteral("ใจดี")},
            {"file_name", id + QStringLiteral(".jpg")},
            {"file_size", QStringLiteral("3")},
            {"token", QString()},
            {"API_KEY", QString::fromLatin1(key)},
        };
        for (const auto &[name, value] : fields)
            f.addField(QString::fromLatin1(name), value);
        f.addFile(QStringLiteral("file"), id + QStringLiteral(".jpg"), "image/jpeg", picture);
        return f;
    }

    QString uploads() const { return m_store.filePath(QStringLiteral("uploads")); }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

    QTemporaryDir m_store{QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/demo-receiver-XXXXXX")};
    QProcess m_server;
    quint16 m_port = 0;
};

} // namespace

TEST_F(DemoReceiver, StoresThePictureAndFieldsWhenTheKeyMatches)
{
    HttpClient client(base(), {});
    QByteArray picture(3 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < picture.size(); ++i)
        picture[i] = char(i % 251);

    EXPECT_EQ(velmora::test::runTask(client.post(QString::fromLatin1(Api::kUploadPath), form(kDemoKey, picture), {})),
              200);

    QFile stored(uploads() + QStringLiteral("/00012_345_20260311140309.jpg"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll() == picture);
    QFile record(stored.fileName() + QStringLiteral(".json"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QJsonObject fields = QJsonDocument::fromJson(record.readAll()).object();
    EXPECT_EQ(fields.value(QStringLiteral("fname")).toString(), QStringLiteral("สมชาย"));
    EXPECT_EQ(fields.value(QStringLiteral("pname")).toString(), QString());
    EXPECT_EQ(fields.value(QStringLiteral("cid")).toString(), QStringLiteral("A123"));
    EXPECT_EQ(fields.value(QStringLiteral("picture_type")).toString(), QStringLiteral("image/jpeg"));
    EXPECT_FALSE(fields.contains(QStringLiteral("API_KEY")));
}

TEST_F(DemoReceiver, RefusesAWrongKeyAndStoresNothing)
{
    HttpClient client(base(), {});
    try {
        velmora::test::runTask(client.post(QString::fromLatin1(Api::kUploadPath), form("WrongKey", "jpeg"), {}));
        ADD_FAILURE() << "a wrong key was accepted";
    } catch (const velmora::UploadStatusException &e) {
        EXPECT_EQ(e.status(), 403);
    }
    EXPECT_TRUE(QDir(uploads()).entryList(QDir::Files).isEmpty());
}
