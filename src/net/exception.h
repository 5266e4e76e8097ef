#pragma once

#include <QString>
#include <exception>

// Base of the errors the components raise; carries the text shown to the user.
class CException : public std::exception {
public:
    explicit CException(QString strMessage) : m_strMessage(std::move(strMessage)) {}
    const QString& GetErrorMessage() const { return m_strMessage; }
    const char* what() const noexcept override { return "CException"; }

private:
    QString m_strMessage;
};

// A socket call that failed; the message is the system's description of the error.
class CSocketException : public CException {
public:
    CSocketException(int nError, QString strMessage)
        : CException(std::move(strMessage)), m_nError(nError) {}
    int GetError() const { return m_nError; }

    // A host name the resolver does not know; no errno says so (the socket control's own
    // code for it).
    static constexpr int kHostNotFound = 11001;

private:
    int m_nError;
};
