// The client at its terminal: keys fed to the editor, Ctrl-C and the
// paste question, the typed line drawn, and the questions asked of the
// terminal (a width, where the line went after a resize) and what their
// answers make due.
#include "client/client_state.hpp"

#include "client/commands.hpp"
#include "client/datagram.hpp"
#include "client/terminal.hpp"
#include "protocol/edition.hpp"
#include "protocol/text.hpp"

#include <signal.h>

#include <cstdio>

namespace {

// How long the rest of an escape sequence may take before the Escape is
// taken as a key of its own. Terminals send a sequence in one piece.
constexpr std::int64_t ESCAPE_WAIT_NS = 50000000;

void resolve_resize(Client* c, Reported reported)
{
    editor_set_screen_rows(&c->screen.editor, terminal_rows());
    editor_resized(&c->screen.editor, terminal_columns(), reported, &c->screen.frame);
    screen_flush(&c->screen);
}

void ask_position(Client* c, std::int64_t now)
{
    terminal_write(REQUEST_POSITION);
    ask_after_resize(&c->asked, now);
}

// Whether lines typed or pasted are still going out.
bool sending(const Client& c)
{
    return c.input.next < c.input.length || outbox_holds_lines(c.outbox) || c.splitter.length > 0 ||
           c.splitter.continued;
}

void say(Client* c, const char* format, std::size_t count)
{
    char text[96];
    const int n = std::snprintf(text, sizeof text, format, count);
    screen_notice(&c->screen, printed(text, sizeof text, n));
}

// Ctrl-C while lines are going out stops them, and says how many did not go.
void stop_sending(Client* c)
{
    std::size_t lines = lines_in(c->input.rest()) + outbox_stop(&c->outbox);
    const Piece piece = splitter_piece(&c->splitter);
    if (c->splitter.length > 0 || c->splitter.continued || piece.ready) ++lines;
    c->input.next = c->input.length;
    splitter_start(&c->splitter, c->splitter.room);
    say(c, "[-] %zu lines not sent", lines);
}

void paste_ended(Client* c)
{
    const PasteEnded ended = outbox_paste_ended(&c->outbox);
    if (ended.dropped > 0) say(c, "[-] %zu pasted lines dropped: the paste is too long", ended.dropped);
    if (ended.asked > 0) say(c, "send %zu pasted lines? (y/n)", ended.asked);
}

// The answer to the question about a long paste; other keys wait for one.
void answer_paste(Client* c, unsigned char key)
{
    const std::size_t lines = c->outbox.asked_lines;
    if (outbox_answer(&c->outbox, key) != Answer::drop) return;
    say(c, "[-] %zu pasted lines not sent", lines);
    editor_restore_line(&c->screen.editor, c->paste_draft, &c->screen.frame);
    screen_flush(&c->screen);
}

// A line finished: into the outbox, unless a paste has grown too long, or
// the client's own command, which sends nothing.
void finished_line(Client* c)
{
    LineEditor& editor = c->screen.editor;
    const TypedLine typed = c->stage == Stage::chatting ? read_typed_line(editor_line(editor))
                                                        : TypedLine{Typed::chat, editor_line(editor)};
    if (typed.kind == Typed::chat) outbox_line(&c->outbox, typed.text);
    if (c->stage == Stage::chatting) editor_remember_line(&editor);
    // A chat line leaves the screen until it is sent, and then shows in the
    // chat's form, piece by piece as the others see it; a pasted line that is
    // never sent never shows. The quit word and the username stay as typed.
    if (c->stage == Stage::chatting && typed.text != RULES.quit_word) {
        editor_take_line(&editor, &c->screen.frame);
    } else {
        editor_finish_line(&editor, &c->screen.frame);
    }
    screen_flush(&c->screen);
    if (typed.kind == Typed::help) {
        for (const std::string_view line : HELP_LINES) screen_notice(&c->screen, line);
    }
}

void end_probe(Client* c, int column);

// The answer, the column the cursor went to, or none in time (-1: the width
// guessed is kept then, so that it is not asked again); then the line is
// drawn with it.
void end_probe(Client* c, int column)
{
    const std::string_view character{c->asked.cluster, c->asked.cluster_length};
    learn_width(character, column >= 0 ? column : character_width(character));
    frame_put(&c->screen.frame, "\r\033[K");
    editor_show(&c->screen.editor, &c->screen.frame);
    screen_flush(&c->screen);
}

}  // namespace

// What the question asked of the terminal makes due.
void perform(Client* c, Step step, std::int64_t now)
{
    switch (step) {
        case Step::nothing:
            return;
        case Step::ask_position:
            terminal_write(REQUEST_POSITION);
            return;
        case Step::resize_reported:
            resolve_resize(c, {true, c->asked.reported});
            break;
        case Step::resize_unanswered:
            resolve_resize(c, {false, {}});
            break;
        case Step::width_learned:
            end_probe(c, c->asked.reported.column);
            show_waiting(c, now);  // the line that waited for it, if any
            redraw(c, now);        // and the next character to learn, if any
            return;
        case Step::arrival_cleared:
            break;
    }
    show_waiting(c, now);
}

// Feeds the keys read to the editor. Returns whether the line needs drawing.
bool feed_keys(Client* c, std::int64_t now)
{
    LineEditor& editor = c->screen.editor;
    bool changed = false;
    while (c->keys.next < c->keys.length && !c->done && !c->keys.ended) {
        const unsigned char byte = c->keys.bytes[c->keys.next++];
        if (c->outbox.paste == Paste::asking) {
            answer_paste(c, byte);
            continue;
        }
        switch (editor_feed(&editor, byte)) {
            case EditorEvent::editing:
                changed = true;
                break;
            case EditorEvent::position:
                perform(c, asked_report(&c->asked, editor_reported(editor), editor_drawn(editor).cursor.column, now),
                        now);
                break;
            case EditorEvent::line:
                perform(c, asked_line_finished(&c->asked), now);
                finished_line(c);
                changed = false;
                break;
            case EditorEvent::ended:
                perform(c, asked_line_finished(&c->asked), now);
                editor_finish_line(&editor, &c->screen.frame);
                screen_flush(&c->screen);
                c->keys.ended = true;
                return false;
            case EditorEvent::interrupt:
                // As a shell's line editor takes it: lines going out stop,
                // a line with text is cleared, and on an empty line the
                // client ends.
                if (sending(*c)) {
                    stop_sending(c);
                } else if (editor_clear_line(&editor)) {
                    changed = true;
                } else {
                    if (changed) redraw(c, now);  // the screen ends as the line last stood
                    terminal_raise(SIGINT);
                }
                break;
            case EditorEvent::quit:
                terminal_raise(SIGQUIT);
                break;
            case EditorEvent::suspend:
                terminal_raise(SIGTSTP);
                break;
            case EditorEvent::paste_started:
                // What was typed before the paste, which a declined paste gives back.
                c->paste_draft = editor.line;
                outbox_paste_started(&c->outbox);
                break;
            case EditorEvent::paste_ended:
                paste_ended(c);
                break;
        }
    }
    if (editor_inside_sequence(editor) && c->keys.next == c->keys.length) {
        // A report the terminal was asked for may come in pieces, however
        // far apart: it is waited for whole until its deadline.
        c->escape_deadline_ns = asking_terminal(*c) && c->asked.deadline_ns > now + ESCAPE_WAIT_NS
                                    ? c->asked.deadline_ns
                                    : now + ESCAPE_WAIT_NS;
    }
    return changed;
}

// Whether the terminal has been asked where its cursor is and has not
// answered: nothing is drawn meanwhile, and lines wait in the socket.
bool asking_terminal(const Client& c) { return asking(c.asked); }

// A character of the typed line whose width terminals disagree on is drawn
// alone at the start of the line's first row, and the terminal asked where
// the cursor went: that is its width here.
void probe_width(Client* c, std::string_view character, std::int64_t now)
{
    editor_hide(&c->screen.editor, &c->screen.frame);
    frame_put(&c->screen.frame, character);
    frame_put(&c->screen.frame, REQUEST_POSITION);
    screen_flush(&c->screen);
    ask_width(&c->asked, character, now);
    c->next_probe_ns = now + PROBE_INTERVAL_NS;
}

// A width that changed since the line was drawn, before its signal came:
// the terminal is asked at once, so that nothing is drawn at the old width.
bool width_changed(Client* c, std::int64_t now)
{
    if (!c->screen.editing || asking_terminal(*c) || terminal_columns() == editor_columns(c->screen.editor))
        return false;
    ask_position(c, now);
    return true;
}

void redraw(Client* c, std::int64_t now)
{
    // Drawn once the terminal has answered; while it takes no output, once
    // it takes it again.
    if (asking_terminal(*c) || width_changed(c, now)) return;
    if (terminal_output_waits()) {
        c->redraw_due = true;
        return;
    }
    const std::string_view uncertain = first_uncertain(editor_line(c->screen.editor));
    if (!uncertain.empty() && now >= c->next_probe_ns) {
        probe_width(c, uncertain, now);
        return;
    }
    editor_refresh(&c->screen.editor, &c->screen.frame);
    screen_flush(&c->screen);
}

void read_input(Client* c, std::int64_t now)
{
    std::size_t length = 0;
    if (c->screen.editing) {
        const Read read = terminal_read(c->keys.bytes, sizeof c->keys.bytes, &length);
        if (read == Read::ended) {
            c->keys.ended = true;  // what was typed still goes
            return;
        }
        c->keys.length = read == Read::bytes ? length : 0;
        c->keys.next = 0;
        c->escape_deadline_ns = NEVER;
        if (feed_keys(c, now)) redraw(c, now);
        return;
    }
    const Read read = terminal_read(c->input.bytes, sizeof c->input.bytes, &length);
    if (read == Read::ended) c->input.ended = true;
    c->input.length = read == Read::bytes ? length : 0;
    c->input.next = 0;
}

void take_signals(Client* c, std::int64_t now)
{
    const TerminalSignals s = terminal_take_signals();
    if (s.resumed || s.continued) {
        losses_continued(&c->losses, dropped_now(c->socket));
        terminal_resume();
        asked_continued(&c->asked);
        if (s.resumed) {
            editor_resumed(&c->screen.editor, &c->screen.frame);
            screen_flush(&c->screen);
        } else {
            redraw(c, now);
        }
    }
    if (s.resized) {
        c->resized_ns = now;
        perform(c, asked_resize(&c->asked, now), now);
    }
}
