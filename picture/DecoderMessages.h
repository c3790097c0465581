// What the image decoders say while a picture is read. Qt hands libjpeg's
// and libpng's messages to its message handler, which would print them on
// standard error, past --quiet and mixed into a progress line. While a
// DecoderMessages lives, the messages of Qt's image readers on its thread
// are kept in it instead; every other message goes on to the handler that
// was there before.
#pragma once

#include <string>
#include <vector>

class DecoderMessages {
public:
    DecoderMessages();
    ~DecoderMessages();
    DecoderMessages(const DecoderMessages&) = delete;
    DecoderMessages& operator=(const DecoderMessages&) = delete;

    // The messages so far, in the decoders' own words.
    const std::vector<std::string>& Messages() const { return m_messages; }

    // What the messages say of the picture: the first that tells of damaged
    // or missing pixel data (a corruption warning of libjpeg, a libpng
    // message about the image data), and the others, which lose no pixel.
    struct Verdict {
        std::string damage;  // empty when no message tells of any
        std::vector<std::string> others;
    };
    Verdict Judge() const;

    // Called by the handler: keeps a message of this thread's readers.
    void Keep(std::string message) { m_messages.push_back(std::move(message)); }

private:
    DecoderMessages* m_outer;  // one of an enclosing read on this thread
    std::vector<std::string> m_messages;
};
