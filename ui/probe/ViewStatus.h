// The status line below the groups: says where the user is. The picture's
// size and the part of it the panes show, the pane the keys act on, and an
// Apply at work.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class CDialogEx;
class PicturePane;
class QLabel;

// The line's text: `inView` the pixels the upper Original Image pane shows
// of a picture of `picture`'s size (none: there is no picture); `focused`
// the caption of the pane with the keyboard, if any; `work` what runs.
QString StatusText(QSize picture, QRect inView, const QString& focused, const QString& work);

class ViewStatus : public QObject {
public:
    // Starts telling the state of a created dialog's panes in the line; it
    // lives as long as the dialog's window.
    static ViewStatus* Attach(CDialogEx& dialog, QLabel& line);
    static ViewStatus* Find(const CDialogEx& dialog);

    // What runs of each kind of work; empty once it has ended. The line
    // tells all that run.
    enum class Work { Open, Apply, Save };
    void SetWork(Work kind, const QString& work);
    // The whole text, also where the line has room for less of it.
    const QString& Text() const { return m_text; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    ViewStatus(CDialogEx& dialog, QLabel& line);
    void Update();

    CDialogEx& m_dialog;
    QPointer<QLabel> m_pLine;
    QString m_works[3];  // by Work
    QString m_text;
};
