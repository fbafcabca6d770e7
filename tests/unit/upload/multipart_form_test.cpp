/*
 * Builds multipart/form-data bodies and compares them byte for byte with text put together by
 * hand. A form collects fields and files in order, then gives them out either as one body or as a
 * list of pieces whose joined bytes must be identical. The remaining tests cover what could break
 * the framing: special characters in a file name, and content that holds the boundary.
 */
#include "desk/upload_client.h"

#include <gtest/gtest.h>

#include <algorithm>

using velmora::MultipartForm;

TEST(MultipartForm, EncodesTextPartsThenTheFilePartInOrder)
{
    // A short file is framed with the fields; a long one (a picture) travels as a piece of
    // its own, shared with the form: the bytes on the wire are the same either way.
    QByteArray longFile(5000, Qt::Uninitialized);
    // Since 7 is odd, the pattern runs through all 256 byte values before repeating, so zeros, CR
    // and LF occur in the long file too.
    for (qsizetype i = 0; i < longFile.size(); ++i)
        longFile[i] = char(i * 7 + 13);
    // The length 7 is given because the bytes include a zero, at which a plain C string would end
    // after two bytes.
    for (const QByteArray &file : {QByteArray("\xff\xd8\0\r\n\xff\xd9", 7), longFile}) {
        SCOPED_TRACE(file.size());
        MultipartForm form("XyZ");
        form.addField(QStringLiteral("id"), QStringLiteral("00012_345_20260311140309"));
        // A null string still produces a part, with an empty body.
        form.addField(QStringLiteral("pname"), QString());
        form.addField(QStringLiteral("fname"), QStringLiteral("สมชาย"));
        form.addFile(QStringLiteral("file"), QStringLiteral("a.jpg"), "image/jpeg", file);

        const MultipartForm::Encoded encoded = form.encode();
        EXPECT_EQ(encoded.contentType, "multipart/form-data; boundary=XyZ");
        const QByteArray expected = QByteArray("--XyZ\r\n"
                                               "Content-Disposition: form-data; name=\"id\"\r\n\r\n"
                                               "00012_345_20260311140309\r\n"
                                               "--XyZ\r\n"
                                               "Content-Disposition: form-data; name=\"pname\"\r\n\r\n"
                                               "\r\n"
                                               "--XyZ\r\n"
                                               "Content-Disposition: form-data; name=\"fname\"\r\n\r\n")
                                    + QStringLiteral("สมชาย").toUtf8()
                                    + QByteArray("\r\n"
                                                 "--XyZ\r\n"
                                                 "Content-Disposition: form-data; name=\"file\"; filename=\"a.jpg\"\r\n"
                                                 "Content-Type: image/jpeg\r\n\r\n")
                                    + file + QByteArray("\r\n--XyZ--\r\n");
        EXPECT_EQ(encoded.body, expected);

        const MultipartForm::Pieces pieces = form.pieces();
        EXPECT_EQ(pieces.contentType, encoded.contentType);
        EXPECT_EQ(pieces.size, expected.size());
        EXPECT_EQ(pieces.pieces.join(), expected);
        // QByteArray shares its data between copies, so an equal data address proves that the 5000
        // bytes were not duplicated. The 7-byte file is below the limit and is not checked for
        // this.
        if (file.size() > 4096) {
            const bool shared = std::any_of(pieces.pieces.begin(), pieces.pieces.end(),
                                            [&](const QByteArray &p) { return p.constData() == file.constData(); });
            EXPECT_TRUE(shared) << "the picture was copied";
        }
    }
}

TEST(MultipartForm, QuotesAndLineBreaksInNamesCannotEndTheHeader)
{
    MultipartForm form("b");
    // The quote becomes %22, CR %0D and LF %0A, so the text after them stays inside the quoted
    // file name instead of starting a header line.
    form.addFile(QStringLiteral("file"), QStringLiteral("x\"\r\nEvil: 1.jpg"), "image/jpeg", "j");
    const QByteArray body = form.encode().body;
    EXPECT_TRUE(body.contains("filename=\"x%22%0D%0AEvil: 1.jpg\"\r\n")) << body.constData();
}

TEST(MultipartForm, RandomBoundaryNeverOccursInTheContent)
{
    MultipartForm form;
    form.addField(QStringLiteral("a"), QStringLiteral("x"));
    const QByteArray first = form.encode().contentType.mid(QByteArray("multipart/form-data; boundary=").size());
    ASSERT_FALSE(first.isEmpty());

    // A value that holds the boundary that would otherwise be used forces another one.
    MultipartForm tricky;
    // Encoding the still empty form reveals the boundary it would use. The same form then gets a
    // field holding that text, so the second encode() has to choose again.
    const QByteArray planned = tricky.encode().contentType.mid(QByteArray("multipart/form-data; boundary=").size());
    tricky.addField(QStringLiteral("a"), QString::fromLatin1("--" + planned));
    const MultipartForm::Encoded encoded = tricky.encode();
    const QByteArray used = encoded.contentType.mid(QByteArray("multipart/form-data; boundary=").size());
    EXPECT_NE(used, planned);
    EXPECT_TRUE(encoded.body.startsWith("--" + used + "\r\n"));
    EXPECT_TRUE(encoded.body.endsWith("--" + used + "--\r\n"));

    // A boundary set by the caller cannot be exchanged for another, so a clash throws. The bare
    // text "abc" inside the value is enough, even without the leading dashes.
    MultipartForm fixed("abc");
    fixed.addField(QStringLiteral("a"), QStringLiteral("xxabcxx"));
    EXPECT_THROW(fixed.encode(), std::invalid_argument);
}
