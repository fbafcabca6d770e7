// The authentication request of the home screen: validation, the upload with its progress, and
// the success alert that readies the screen for the next patient. The form, the picture's
// bytes and the outbox are the desk's (AuthenticationUpload::submit).
#include "screens/home/home_screen.h"

#include "desk/authentication_upload.h"
#include "facilities/alert_dialog_facility.h"
#include "support/fire_and_forget.h"
#include "widgets/form.h"

namespace velmora {

namespace {

QString textOrEmpty(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

} // namespace

void HomeScreenState::submitAuthentication()
{
    Form *form = formKey.currentState();
    // Every validator runs, so that each empty input shows its message.
    const bool valid = form && form->validate();
    // The name must be the one found for the HN in the input, not a name left from another
    // HN; the picture must not be one already sent for another patient.
    const bool pictureFits = pictureFitsInput();
    if (valid && capturedFile && fname && nameMatchesInput() && pictureFits) {
        _image = *capturedFile;
        startDetached(setAuthenData(*_image));
        return;
    }
    QString description = QStringLiteral("ผิดพลาด โปรดถ่ายภาพผู้ป่วยและลงข้อมูลให้ครบถ้วนแล้วลองอีกครั้ง");
    if (!pictureFits)
        description += QStringLiteral("\nภาพที่ถ่ายไว้ส่งไปกับผู้ป่วยรายก่อนแล้ว โปรดถ่ายภาพใหม่สำหรับผู้ป่วยรายนี้");
    if (m_deps.alerts)
        m_deps.alerts->showAlert(
            AlertRequest::errorNotice(m_widget, QStringLiteral("บันทึกข้อมูลไม่สำเร็จ!!!"), description));
}

bool HomeScreenState::pictureFitsInput() const
{
    return !capturedFile || !sentPicture || sentPicture->path != *capturedFile
           || sentPicture->hn == hnController->text();
}

QCoro::Task<> HomeScreenState::setAuthenData(QString file)
{
    QPointer<HomeScreenState> self(this);
    setState([&] {
        uploading = true;
        uploadFailureText.reset();
        uploadFailureKept = false;
        // From now on the picture is this patient's: its request is on its way.
        sentPicture = SentPicture{file, hnController->text()};
    });
    // The form takes the texts and the name as they are now.
    AuthenticationData data{
        textOrEmpty(hospCode), hnController->text(), cardController->text(), pname, fname, lname, file, now()};
    const auto fail = [this](const QString &why, bool kept = false) {
        setState([&] {
            uploading = false;
            uploadProgress = 0.0;
            uploadFailureText = why;
            uploadFailureKept = kept;
        });
    };

    AuthenticationUpload *const upload = m_deps.upload;
    if (!upload) {
        fail(QStringLiteral("ยังไม่ได้ตั้งค่าการอัพโหลด"));
        co_return;
    }
    UploadProgressCallback onProgress = [self](qint64 sent, qint64 total) {
        if (self)
            self->onUploadProgress(sent, total);
    };
    // Made outside the co_await expression: GCC mishandles non-trivial temporaries there.
    QCoro::Task<UploadOutcome> sending = upload->submit(std::move(data), std::move(onProgress));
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
        fail(outcome.reason + QStringLiteral(" เก็บไว้ส่งใหม่อัตโนมัติ"), true);
        // The outbox has its own copy: the photo goes once it is off the screen.
        m_deliveredPictures.append(file);
        // Unless the outbox has already let it go meanwhile.
        refreshOutbox();
        keptDialog(outcome.reason);
        break;
    case UploadOutcome::Kind::refused:
    case UploadOutcome::Kind::notSent:
        fail(outcome.reason);
        break;
    }
}

void HomeScreenState::onUploadProgress(qint64 sent, qint64 total)
{
    const UploadProgressText progress = Api::progressText(sent, total);
    setState([&] {
        uploadStatusText = progress.statusText;
        uploadProgress = progress.progress;
        fileSize = progress.totalKb;
    });
}

QString HomeScreenState::patientNameText() const
{
    QString name = textOrEmpty(pname) + textOrEmpty(fname);
    if (lname)
        name += QLatin1Char(' ') + *lname;
    return name;
}

void HomeScreenState::readyForNextPatient()
{
    // Program edits of the inputs: they start no lookup.
    setState([this] {
        capturedFile.reset();
        pname.reset();
        fname.reset();
        lname.reset();
        hnController->clear();
        cardController->clear();
        patientHn.clear();
        lookupFailedHn.reset();
    });
    // The next patient's HN is the operator's next entry.
    hnController->requestFocus();
}

void HomeScreenState::successDialog()
{
    const QString description = patientNameText() + QStringLiteral(" ขอข้อมูลยืนยันตัวตนเข้ารับบริการเรียบร้อยแล้ว");
    QPointer<HomeScreenState> self(this);
    if (m_deps.alerts) {
        m_deps.alerts->showAlert(AlertRequest::success(m_widget, QStringLiteral("บันทึกข้อมูลสำเร็จ"), description, [self] {
            if (self)
                self->readyForNextPatient();
        }));
    }
}

void HomeScreenState::keptDialog(const QString &reason)
{
    const QString description =
        patientNameText() + QStringLiteral(" ยังส่งไม่สำเร็จ (%1) ระบบเก็บคำขอไว้แล้ว และจะส่งให้เองเมื่อเชื่อมต่อได้").arg(reason);
    QPointer<HomeScreenState> self(this);
    if (m_deps.alerts) {
        m_deps.alerts->showAlert(
            AlertRequest::success(m_widget, QStringLiteral("เก็บคำขอไว้ส่งใหม่อัตโนมัติ"), description, [self] {
                if (self)
                    self->readyForNextPatient();
            }));
    }
}

} // namespace velmora
