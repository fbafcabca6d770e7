/*
 * Checks the text and numbers shown during an upload, and the timestamp format. Each progress case
 * gives bytes sent and total, and expects a status line, a fraction and the total in KB, all from
 * one call.
 */
#include "desk/upload_client.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using velmora::Api;

TEST(UploadProgressText, FormatsSentTotalAndPercentRoundedHalfUp)
{
    struct Case {
        qint64 sent, total;
        const char *text;
        double progress;
        const char *totalKb;
    };
    // The fraction is the rounded percentage divided by 100, not the raw quotient: 1/32 is 3.125
    // %, shown as 3.13 and returned as 0.0313. KB are rounded separately, so 1 of 3 bytes reads 0
    // KB from 0 KB at 33.33 %.
    const Case cases[] = {
        {50 * 1024, 200 * 1024, "50 KB จาก 200 KB - 25.00 %", 0.25, "200"},
        {0, 1000, "0 KB จาก 1 KB - 0.00 %", 0.0, "1"},
        {1000, 1000, "1 KB จาก 1 KB - 100.00 %", 1.0, "1"},
        // 1/8 = 12.5 %: exact; 1/16 = 6.25 %; 1/32 = 3.125 % -> 3.13 (half up)
        {1, 32, "0 KB จาก 0 KB - 3.13 %", 0.0313, "0"},
        // 1/3 = 33.333... -> 33.33; 2/3 -> 66.67
        {1, 3, "0 KB จาก 0 KB - 33.33 %", 0.3333, "0"},
        {2, 3, "0 KB จาก 0 KB - 66.67 %", 0.6667, "0"},
        // KB halves round up: 511 bytes -> 0, 512 -> 1, 1535 -> 1, 1536 -> 2
        {511, 1536, "0 KB จาก 2 KB - 33.27 %", 0.3327, "2"},
        {512, 1535, "1 KB จาก 1 KB - 33.36 %", 0.3336, "1"},
        // a large body does not overflow
        {3'000'000'000LL, 6'000'000'000LL, "2929688 KB จาก 5859375 KB - 50.00 %", 0.5, "5859375"},
    };
    for (const Case &c : cases) {
        const auto p = Api::progressText(c.sent, c.total);
        EXPECT_EQ(p.statusText, QString::fromUtf8(c.text)) << c.sent << "/" << c.total;
        EXPECT_DOUBLE_EQ(p.progress, c.progress) << c.sent << "/" << c.total;
        EXPECT_EQ(p.totalKb, QString::fromLatin1(c.totalKb)) << c.sent << "/" << c.total;
    }
}

TEST(UploadTimestamp, FourteenAsciiDigitsOfLocalTimeWhateverTheDefaultLocale)
{
    // The default locale is shared by the whole process, so it is put back at the end for the
    // tests that follow.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Thai, QLocale::Thailand));
    const QDateTime t(QDate(2026, 3, 11), QTime(14, 3, 9));
    EXPECT_EQ(Api::uploadTimestamp(t), QStringLiteral("20260311140309"));
    // Year 999 is padded to 0999, which keeps the length at fourteen digits.
    EXPECT_EQ(Api::uploadTimestamp(QDateTime(QDate(999, 1, 2), QTime(0, 0, 0))), QStringLiteral("09990102000000"));
    // A time given in another zone is written as local time.
    const QDateTime utc = t.toUTC();
    EXPECT_EQ(Api::uploadTimestamp(utc), QStringLiteral("20260311140309"));
    QLocale::setDefault(saved);
}
