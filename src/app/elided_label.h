#pragma once

#include <QLabel>

// A status pane that gives way on a narrow window: it asks for room for its usual text, keeps
// only a few characters as its minimum, and ends a text it cannot show whole with an ellipsis,
// the whole of it in its tooltip, above the details the pane's owner gives.
class CElidedLabel : public QLabel {
    Q_OBJECT
public:
    // nColumns: the digits its usual text needs; zero for its text's own width.
    explicit CElidedLabel(int nColumns = 0, QWidget* pParent = nullptr);

    void SetText(const QString& strText, const QString& strDetail = QString());
    bool IsElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void UpdateToolTip();

    int m_nColumns;
    QString m_strDetail;
};
