// The authentication request of the home screen: validation, the upload with its progress, and
// the success alert that readies the screen for the next patient.
#include "screens/home/home_screen.h"

#include "facilities/alert_dialog_facility.h"
#include "screens/home/api.h"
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
    if (valid && capturedFile && fname) {
        _image = *capturedFile;
        startDetached(setAuthenData(*_image));
        return;
    }
    if (_deps.alerts) {
        _deps.alerts->showAlert(AlertRequest::errorNotice(
            _widget, QStringLiteral("บันทึกข้อมูลไม่สำเร็จ!!!"),
            QStringLiteral("ผิดพลาด โปรดถ่ายภาพผู้ป่วยและลงข้อมูลให้ครบถ้วนแล้วลองอีกครั้ง")));
    }
}

QCoro::Task<> HomeScreenState::setAuthenData(QString file)
{
    QPointer<HomeScreenState> self(this);
    // A failed upload tells the operator nothing and leaves the panel as it stands; only the
    // cases below write a console line. Nothing may escape: an escaped failure would be
    // written to the console as unhandled.
    try {
        setState([this] { uploading = true; });

        const QString timestamp = Api::uploadTimestamp(_now());
        const QString hn = hnController->text();
        const QString id = textOrEmpty(hospCode) + QLatin1Char('_') + hn + QLatin1Char('_') + timestamp;
        const QString fileName = id + QStringLiteral(".jpg");

        QByteArray picture = readPicture(file);
        // The service wants the size of the picture itself, in whole KB.
        const QString pictureKb = Api::kilobytesText(picture.size());

        HttpClient &client = Api::client();
        MultipartForm form;
        form.addField(QStringLiteral("id"), id);
        form.addField(QStringLiteral("hospcode"), textOrEmpty(hospCode));
        form.addField(QStringLiteral("hn"), hn);
        form.addField(QStringLiteral("cid"), cardController->text());
        form.addField(QStringLiteral("pname"), textOrEmpty(pname));
        form.addField(QStringLiteral("fname"), textOrEmpty(fname));
        form.addField(QStringLiteral("lname"), textOrEmpty(lname));
        form.addField(QStringLiteral("file_name"), fileName);
        form.addField(QStringLiteral("file_size"), pictureKb);
        form.addField(QStringLiteral("token"), QString());
        form.addField(QStringLiteral("API_KEY"), Api::uploadApiKey());
        form.addFile(QStringLiteral("file"), fileName, "image/jpeg", std::move(picture));

        UploadProgressCallback onProgress = [self](qint64 sent, qint64 total) {
            if (self)
                self->_onUploadProgress(sent, total);
        };
        // The task is made outside the co_await expression: GCC mishandles non-trivial
        // temporaries there and destroys them twice.
        QCoro::Task<int> posting = client.post(QString::fromLatin1(Api::kUploadPath), std::move(form),
                                               std::move(onProgress));
        const int status = co_await std::move(posting);
        if (!self)
            co_return;
        if (status == 200) {
            setState([this] {
                uploading = false;
                uploadProgress = 0.0;
            });
            successDialog();
        } else {
            qWarning().noquote() << QStringLiteral("Error during connection to server.");
        }
    } catch (const MissingSettingException &missing) {
        // Names the setting, never a value.
        qWarning().noquote() << QStringLiteral("Upload not sent: the application setting %1 is not configured")
                                    .arg(missing.setting());
    } catch (...) {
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
        });
    };
    if (_deps.alerts) {
        _deps.alerts->showAlert(
            AlertRequest::success(_widget, QStringLiteral("บันทึกข้อมูลสำเร็จ"), description, nextPatient));
    }
}

} // namespace velmora
