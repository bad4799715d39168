#pragma once

#include "platform/ui/LayoutTypes.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace platform::ui {

/// How a form lays out its rows.
enum class FormStyle
{
    /// Sections are boxes of rows with lines between them; a row's label is at its leading edge
    /// and its control at the trailing edge. The page scrolls.
    Grouped,
    /// Labels stand in one column, aligned to their trailing edge, and controls in the column
    /// beside them, like a settings page. The page takes its content's size.
    Columns,
};

class FormPage;
class FormSection;

/**
 * One row of a form: a control with an optional label. The label names the control for assistive
 * technology too (as its buddy, and as its accessible name when it has none), except a button
 * with a text of its own, which keeps its text as its name and takes the label as description.
 */
class FormRow final : public QWidget
{
    Q_OBJECT
public:
    FormRow(const QString &label, QWidget *content, FormStyle style, QWidget *parent = nullptr);

    /// The label, or nullptr for a row without one.
    QLabel *label() const { return m_label; }
    QWidget *content() const { return m_content; }
    FormStyle formStyle() const { return m_style; }
    /// The info button, while the row shows one (see `FormInfoActionKey`).
    QToolButton *infoButton() const { return m_infoButton; }

    /// The width the label column gives the label (the columns style lines labels up with it).
    void setLabelColumnWidth(int width);

    /// The row's insets and indentation as its environment sets them, or its style's.
    EdgeInsets effectiveInsets() const;

protected:
    bool event(QEvent *event) override;

private:
    void refresh();

    FormStyle m_style;
    QLabel *m_label = nullptr;
    QWidget *m_content = nullptr;
    QToolButton *m_infoButton = nullptr;
    QHBoxLayout *m_layout = nullptr;
};

/**
 * A group of rows with an optional header above and footer below. A section whose rows are all
 * hidden hides itself. In the grouped style it draws a box behind its rows with lines between
 * the visible ones.
 */
class FormSection final : public QWidget
{
    Q_OBJECT
public:
    FormSection(FormStyle style, const QString &header = {}, const QString &footer = {},
                QWidget *parent = nullptr);

    FormRow *addRow(const QString &label, QWidget *content);
    /// A row without label: the control spans the row (grouped) or the control column (columns).
    FormRow *addRow(QWidget *content);
    QList<FormRow *> rows() const;

    void setHeader(const QString &header);
    void setFooter(const QString &footer);
    QLabel *headerLabel() const { return m_header; }
    QLabel *footerLabel() const { return m_footer; }

    /// A bar at the bottom of the section's box, under its rows, with a line above it. The section
    /// takes ownership; nullptr removes the bar.
    void setAccessoryBar(QWidget *bar);
    QWidget *accessoryBar() const { return m_accessoryBar; }

    /// Whether the box behind the rows is drawn now.
    bool drawsBackground() const;
    /// The fill of the box, as the environment sets it, or one that sets it off from the page
    /// and from the fields in it.
    QBrush boxBrush() const;
    /// The box that holds the rows.
    QWidget *box() const { return m_box; }

Q_SIGNALS:
    void rowsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void updateVisibility();

    FormStyle m_style;
    QLabel *m_header = nullptr;
    QLabel *m_footer = nullptr;
    QWidget *m_box = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QPointer<QWidget> m_accessoryBar;
    QList<FormRow *> m_rows;
};

/**
 * A form: sections of labelled rows in the grouped or the columns style, a footer, accessories at
 * its bottom trailing corner and an accessory bar.
 *
 * The form modifiers (HiddenModifiers.h) set its insets, backgrounds and row details through the
 * environment, so they work when applied to the page or to any widget above it.
 */
class FormPage final : public QWidget
{
    Q_OBJECT
public:
    explicit FormPage(FormStyle style = FormStyle::Grouped, QWidget *parent = nullptr);

    FormStyle formStyle() const { return m_style; }

    FormSection *addSection(const QString &header = {}, const QString &footer = {});
    /// A row in the page's last section, or in a new one when there is none.
    FormRow *addRow(const QString &label, QWidget *content);
    FormRow *addRow(QWidget *content);
    QList<FormSection *> sections() const;

    /// A view under the sections, across the page's width. The page takes ownership.
    void setFooter(QWidget *footer);
    QWidget *footer() const { return m_footer; }

    /// Views at the page's bottom trailing corner (such as a help button); the page takes
    /// ownership. Hidden while `FormAccessoryVisibilityKey` says Hidden.
    void setAccessories(QWidget *accessories);
    QWidget *accessories() const { return m_accessories; }

    /// A bar joined to the bottom of the last section (or of the page, without sections).
    void setAccessoryBar(QWidget *bar);
    QWidget *accessoryBar() const;

    /// The page's insets as its environment sets them, or the style's.
    EdgeInsets effectiveInsets() const;
    /// The style's own insets.
    static EdgeInsets defaultInsets(FormStyle style);

    /// The widget that holds the sections (inside the scroll area of the grouped style).
    QWidget *body() const { return m_body; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;

private:
    void refresh();
    void scheduleLabelColumn();
    void updateLabelColumn();
    QList<FormRow *> allRows() const;

    FormStyle m_style;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QVBoxLayout *m_sectionsLayout = nullptr;
    QPointer<QWidget> m_footer;
    QPointer<QWidget> m_accessories;
    QWidget *m_accessoryRow = nullptr;
    QPointer<QWidget> m_pageBar;
    QPointer<FormSection> m_barSection;
    QList<FormSection *> m_sections;
    bool m_labelColumnPending = false;
};

} // namespace platform::ui
