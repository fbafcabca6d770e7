// The authentication request of the home screen: validation, the upload with its progress, and
// the success alert that readies the screen for the next patient.
#include "screens/home/home_screen.h"

#include "desk/authentication_upload.h"
#include "facilities/alert_dialog_facility.h"
#include "support/fire_and_forget.h"
#include "widgets/form.h"
#include "widgets/outlined_text_field.h"

#include <QDebug>
#include <QFile>

namespace velmora {

namespace {

QString textOrEmpty(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

// The picture file's bytes; its length is taken from the file system first, so that a file
// that changes while it is read fails the upload instead of sending a torn picture.
QByteArray readPicture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UploadException("the picture file cannot be read");
    const qint64 size = file.size();
    QByteArray bytes = file.readAll();
    if (bytes.size() != size)
        throw UploadException("the picture file changed while it was read");
    return bytes;
}

} // namespace

void HomeScreenState::submitAuthentication()
{
    Form *form = formKey.currentState();
    // Every validator runs, so that each empty input shows its message.
    const bool valid = form && form->validate();
    // The name must be the one found for the HN in the input, not a name left from another HN.
    if (valid && capturedFile && fname && nameMatchesInput()) {
        _image = *capturedFile;
        startDetached(setAuthenData(*_image));
        return;
    }
    if (m_deps.alerts) {
        m_deps.alerts->showAlert(AlertRequest::errorNotice(
            m_widget, QStringLiteral("บันทึกข้อมูลไม่สำเร็จ!!!"),
            QStringLiteral("ผิดพลาด โปรดถ่ายภาพผู้ป่วยและลงข้อมูลให้ครบถ้วนแล้วลองอีกครั้ง")));
    }
}

QCoro::Task<> HomeScreenState::setAuthenData(QString file)
{
    QPointer<HomeScreenState> self(this);
    setState([this] {
        uploading = true;
        uploadFailureText.reset();
    });

    // The form takes the texts and the name as they are now.
    const QString timestamp = Api::uploadTimestamp(_now());
    const QString hn = hnController->text();
    const QString id = textOrEmpty(hospCode) + QLatin1Char('_') + hn + QLatin1Char('_') + timestamp;
    const QString fileName = id + QStringLiteral(".jpg");
    QList<std::pair<QString, QString>> fields{
        {QStringLiteral("id"), id},
        {QStringLiteral("hospcode"), textOrEmpty(hospCode)},
        {QStringLiteral("hn"), hn},
        {QStringLiteral("cid"), cardController->text()},
        {QStringLiteral("pname"), textOrEmpty(pname)},
        {QStringLiteral("fname"), textOrEmpty(fname)},
        {QStringLiteral("lname"), textOrEmpty(lname)},
        {QStringLiteral("file_name"), fileName},
    };
    const auto fail = [this](const QString &why) {
        setState([&] {
            uploading = false;
            uploadProgress = 0.0;
            uploadFailureText = why;
        });
    };

    AuthenticationUpload *const upload = m_deps.upload;
    if (!upload) {
        fail(QStringLiteral("ยังไม่ได้ตั้งค่าการอัพโหลด"));
        co_return;
    }
    QByteArray picture;
    try {
        picture = readPicture(file);
    } catch (const std::exception &) {
        fail(QStringLiteral("อ่านไฟล์ภาพไม่ได้ ถ่ายภาพใหม่แล้วลองอีกครั้ง"));
        co_return;
    }
    // The service wants the size of the picture itself, in whole KB.
    fields.append({QStringLiteral("file_size"), Api::kilobytesText(picture.size())});
    fields.append({QStringLiteral("token"), QString()});
    UploadRequest request = AuthenticationUpload::makeRequest(id, fields, fileName, std::move(picture));

    UploadProgressCallback onProgress = [self](qint64 sent, qint64 total) {
        if (self)
            self->_onUploadProgress(sent, total);
    };
    // Made outside the co_await expression: GCC mishandles non-trivial temporaries there.
    QCoro::Task<UploadOutcome> sending = upload->send(std::move(request), std::move(onProgress));
    const UploadOutcome outcome = co_await std::move(sending);
    if (!self)
        co_return;
    switch (outcome.kind) {
    case UploadOutcome::Kind::delivered:
        setState([&] {
            uploading = false;
            uploadProgress = 0.0;
            // Delivered: the photo goes once it is off the screen.
            m_deliveredPictures.append(file);
        });
        successDialog();
        break;
    case UploadOutcome::Kind::otherSuccess:
        setState([&] {
            uploading = false;
            uploadProgress = 0.0;
        });
        break;
    case UploadOutcome::Kind::kept:
        fail(outcome.reason + QStringLiteral(" เก็บไว้ส่งใหม่อัตโนมัติ"));
        break;
    case UploadOutcome::Kind::refused:
    case UploadOutcome::Kind::notSent:
        fail(outcome.reason);
        break;
    }
}

void HomeScreenState::_onUploadProgress(qint64 sent, qint64 total)
{
    const UploadProgressText progress = Api::progressText(sent, total);
    setState([&] {
        uploadStatusText = progress.statusText;
        uploadProgress = progress.progress;
        fileSize = progress.totalKb;
    });
}

void HomeScreenState::successDialog()
{
    QString name = textOrEmpty(pname) + textOrEmpty(fname);
    if (lname)
        name += QLatin1Char(' ') + *lname;
    const QString description = name + QStringLiteral(" ขอข้อมูลยืนยันตัวตนเข้ารับบริการเรียบร้อยแล้ว");

    QPointer<HomeScreenState> self(this);
    const auto nextPatient = [self] {
        if (!self)
            return;
        // Program edits of the inputs: they start no lookup.
        self->setState([s = self.data()] {
            s->capturedFile.reset();
            s->pname.reset();
            s->fname.reset();
            s->lname.reset();
            s->hnController->setText(QString());
            s->cardController->setText(QString());
            s->patientHn.clear();
        });
        // The next patient's HN is the operator's next entry.
        self->hnController->setFocus(Qt::OtherFocusReason);
    };
    if (m_deps.alerts) {
        m_deps.alerts->showAlert(
            AlertRequest::success(m_widget, QStringLiteral("บันทึกข้อมูลสำเร็จ"), description, nextPatient));
    }
}

} // namespace velmora
