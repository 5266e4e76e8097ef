#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// The profile functions over a settings store. Entry names compare without regard to case,
// so "UDP_DEST_Port" and "UDP_DEST_PORT" are one setting.
class CProfile {
public:
    // The user's own store of the window: ~/.config/Zentap/zentap.conf. When it does not exist
    // yet, it starts as a copy of the old store ("Local AppWizard-Generated Applications"), so
    // stored peers and the calibration carry over; on Windows the old registry key stays.
    CProfile();
    // A store in the given file (ini format), for the command line and the tests.
    explicit CProfile(const QString& strIniPath);

    QString GetProfileString(const QString& strSection, const QString& strEntry,
                             const QString& strDefault = QString()) const;
    unsigned GetProfileInt(const QString& strSection, const QString& strEntry,
                           unsigned nDefault) const;
    bool WriteProfileString(const QString& strSection, const QString& strEntry,
                            const QString& strValue);
    bool WriteProfileInt(const QString& strSection, const QString& strEntry, unsigned nValue);
    // Removes every entry of the application (the unregister switch), in the old store too,
    // so the next start does not bring them back.
    void RemoveAll();
    QSettings& Settings() { return *m_pSettings; }

private:
    QString FindKey(const QString& strSection, const QString& strEntry) const;
    std::unique_ptr<QSettings> m_pSettings;
    bool m_bUserStore = false;
};
