/*
 * Keeps only the document's path: a new document clears it, and open or save set it only when the
 * file can be opened for that purpose. Both titles derive from it.
 */
#include "app/zentap_doc.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

void CZentapDoc::OnNewDocument() {
    m_strPathName.clear();
}

bool CZentapDoc::OnOpenDocument(const QString& strPath) {
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    m_strPathName = strPath;
    return true;
}

bool CZentapDoc::OnSaveDocument(const QString& strPath) {
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    m_strPathName = strPath;
    return true;
}

QString CZentapDoc::GetTitle() const {
    // An empty path, as after OnNewDocument or before any open or save succeeds, shows as
    // "Untitled".
    if (m_strPathName.isEmpty())
        return QCoreApplication::translate("CZentapDoc", "Untitled");
    return QFileInfo(m_strPathName).fileName();
}

QString CZentapDoc::GetFrameTitle() const {
    return GetTitle() + QStringLiteral(" - Zentap");
}
