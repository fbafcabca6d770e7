#include "desk/failure_advice.h"

#include "desk/connection_settings.h"
#include "desk/settings_store.h"
#include "mysql/exception.h"

#include <velmora/plugins/secure_storage_plugin.h>

namespace velmora {

namespace {

// Server error codes by what the operator can do about them.
bool refusesTheLogin(int code)
{
    switch (code) {
    case 1045: // wrong user name or password
    case 1129: // host blocked after too many failed connections
    case 1130: // host not allowed to connect
    case 1251: // the account wants a login the client does not speak
    case 1698: // the account wants another kind of login
    case 1820: // the password must be changed first
    case 1862: // the password has expired
    case 3118: // the account is locked
        return true;
    default:
        return false;
    }
}

// The server answers a database that does not exist, and one the user may not use, alike.
bool missesADatabaseOrTable(int code)
{
    switch (code) {
    case 1044: // no such database, or no access to it for this user
    case 1049: // unknown database
    case 1054: // no such column
    case 1109: // no such table (in a system database)
    case 1142: // no right to read the table
    case 1143: // no right to read the column
    case 1146: // no such table
        return true;
    default:
        return false;
    }
}

// The socket's own words for a name that does not resolve or a port it cannot use.
bool namesABadAddress(const QString &message)
{
    return message.contains(QLatin1String("Host not found"), Qt::CaseInsensitive)
           || message.contains(QLatin1String("Invalid port"), Qt::CaseInsensitive)
           || message.contains(QLatin1String("No address"), Qt::CaseInsensitive)
           || message.contains(QLatin1String("Unknown address type"), Qt::CaseInsensitive);
}

} // namespace

FailureKind failureKind(std::exception_ptr failure)
{
    if (!failure)
        return FailureKind::other;
    try {
        std::rethrow_exception(failure);
    } catch (const MissingPortError &) {
        return FailureKind::settingsMissing;
    } catch (const PortFormatError &) {
        return FailureKind::portOrHostNotValid;
    } catch (const PortRangeError &) {
        return FailureKind::portOrHostNotValid;
    } catch (const MySQLServerException &e) {
        if (refusesTheLogin(e.errorCode()))
            return FailureKind::loginRefused;
        if (missesADatabaseOrTable(e.errorCode()))
            return FailureKind::databaseOrTableMissing;
        return FailureKind::other;
    } catch (const TimeoutException &) {
        return FailureKind::noAnswerInTime;
    } catch (const SocketException &e) {
        if (namesABadAddress(e.message()))
            return FailureKind::portOrHostNotValid;
        if (e.message().endsWith(QLatin1String("timed out")))
            return FailureKind::noAnswerInTime;
        return FailureKind::serverUnreachable;
    } catch (const SettingsStoreError &e) {
        if (e.kind() == SettingsStoreError::Kind::unavailable)
            return FailureKind::keyStoreNotAnswering;
        return FailureKind::other;
    } catch (const plugins::SecureStorageError &e) {
        if (e.kind() == plugins::SecureStorageError::Kind::KeyStoreUnavailable)
            return FailureKind::keyStoreNotAnswering;
        return FailureKind::other;
    } catch (...) {
        return FailureKind::other;
    }
}

QString failureAdvice(FailureKind kind)
{
    switch (kind) {
    case FailureKind::serverUnreachable:
        return QStringLiteral("ติดต่อเซิร์ฟเวอร์ฐานข้อมูลไม่ได้ ตรวจสอบว่าเซิร์ฟเวอร์เปิดอยู่และเครือข่ายใช้งานได้ แล้วลองอีกครั้ง");
    case FailureKind::loginRefused:
        return QStringLiteral("เซิร์ฟเวอร์ไม่ยอมรับชื่อผู้ใช้หรือรหัสผ่าน ตรวจสอบในหน้าตั้งค่าการเชื่อมต่อ หรือแจ้งผู้ดูแลฐานข้อมูล");
    case FailureKind::databaseOrTableMissing:
        return QStringLiteral("ไม่พบฐานข้อมูลหรือตารางที่ต้องใช้ ตรวจสอบชื่อฐานข้อมูลในหน้าตั้งค่าการเชื่อมต่อ หรือแจ้งผู้ดูแลฐานข้อมูล");
    case FailureKind::noAnswerInTime:
        return QStringLiteral("เซิร์ฟเวอร์ฐานข้อมูลไม่ตอบภายในเวลาที่กำหนด รอสักครู่แล้วลองอีกครั้ง");
    case FailureKind::portOrHostNotValid:
        return QStringLiteral("ชื่อเครื่องหรือพอร์ตของเซิร์ฟเวอร์ไม่ถูกต้อง แก้ไขในหน้าตั้งค่าการเชื่อมต่อ");
    case FailureKind::settingsMissing:
        return QStringLiteral("ยังไม่ได้ตั้งค่าการเชื่อมต่อฐานข้อมูล เปิดหน้าตั้งค่าการเชื่อมต่อแล้วบันทึก");
    case FailureKind::keyStoreNotAnswering:
        return QStringLiteral("ที่เก็บรหัสของระบบไม่ตอบ ปลดล็อกที่เก็บรหัสของผู้ใช้ (keyring) แล้วลองอีกครั้ง");
    case FailureKind::other:
        break;
    }
    return QStringLiteral("เกิดข้อผิดพลาด แจ้งผู้ดูแลระบบพร้อมข้อความด้านล่างนี้");
}

QString failureDescription(std::exception_ptr failure)
{
    return failureAdvice(failureKind(failure)) + QLatin1Char('\n') + exceptionText(failure);
}

} // namespace velmora
