#pragma once

#include <QString>

// The single document. It holds no data: opening reads nothing and saving writes an empty
// file; only its name shows, in the frame's title.
class CZentapDoc {
public:
    void OnNewDocument();
    // Opens the file for reading and reads nothing; false when it cannot be opened.
    bool OnOpenDocument(const QString& strPath);
    // Creates or replaces the file with no content; false when it cannot be written.
    bool OnSaveDocument(const QString& strPath);

    const QString& GetPathName() const { return m_strPathName; }
    QString GetTitle() const;
    // The frame's title for this document: "<document title> - Zentap".
    QString GetFrameTitle() const;

private:
    QString m_strPathName;
};
