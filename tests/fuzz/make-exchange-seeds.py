#!/usr/bin/env python3
"""Writes the seed scripts of the exchange fuzz target: a pedal's side of whole exchanges, good and bad.

Usage: make-exchange-seeds.py <folder>

The form is ScriptedTransport's: every transfer starts with an operation byte (0 fail with the error the
next byte picks, 1 the count in the next two bytes, 2 the whole transfer, 3 + n exactly n bytes), and a
read's reply bytes follow its operation. The harness takes the slot (1 byte) after the handshake and the
length of the phrase it sends (3 bytes) after the phrase request.
"""
import os
import struct
import sys

FAIL, COUNT, WHOLE, SHORT = 0, 1, 2, 3
TIMEOUT, PIPE, NO_DEVICE = 0, 1, 2


def sent():
    return bytes([WHOLE])


def reply(payload):
    return bytes([SHORT + len(payload)]) + payload


def failure(error):
    return bytes([FAIL, error])


def wav_info(rate=44100, bits=16, channels=2, max_samples=44100 * 2 * 60, block=4096, records=8):
    return struct.pack("<IIIHHII", 0, records, rate, bits, channels, max_samples, block)


def handshake(info):
    return sent() + reply(b"PEDAL-DEVINFO-01") + sent() + reply(info)


def phrase_request(slot, length):
    return bytes([slot]) + sent() + reply(struct.pack("<II", 0, length))


def blocks(operations):
    return b"".join(operations)


def send_length(length):
    return struct.pack("<I", length)[:3]


def announce():
    return sent() + reply(b"")


seeds = {
    # 10000 bytes each way in blocks of 4096: 4096, 4096, 1808.
    "whole-exchange": handshake(wav_info()) + phrase_request(0, 10000) + blocks([sent()] * 3)
    + send_length(10000) + announce() + blocks([sent()] * 3),
    # The last read reports fewer bytes than the tail it was asked for.
    "short-tail": handshake(wav_info()) + phrase_request(1, 10000) + blocks([sent(), sent(), bytes([COUNT, 0xE8, 0x03])])
    + send_length(100) + announce() + sent(),
    # The second block times out on the way in, a block stalls on the way out.
    "timeouts": handshake(wav_info()) + phrase_request(2, 10000) + blocks([sent(), failure(TIMEOUT)])
    + send_length(9000) + announce() + blocks([sent(), failure(PIPE)]),
    # Blocks that keep moving nothing.
    "empty-blocks": handshake(wav_info(block=512)) + phrase_request(3, 4000) + blocks([reply(b"")] * 9)
    + send_length(4000) + announce() + blocks([bytes([SHORT])] * 9),
    # A block size of 0, and a block size larger than the phrase.
    "block-size-zero": handshake(wav_info(block=0)) + phrase_request(0, 100) + send_length(100) + announce(),
    "one-block": handshake(wav_info(block=1 << 20)) + phrase_request(0, 12000) + sent() + send_length(12000) + announce() + sent(),
    # Formats no pedal has.
    "one-hertz": handshake(wav_info(rate=1)) + phrase_request(0, 3) + sent() + send_length(3) + announce() + sent(),
    "huge-format": handshake(wav_info(rate=0xFFFFFFFF, bits=0xFFFF, channels=0xFFFF, max_samples=0xFFFFFFFF, block=0xFFFFFFFF))
    + phrase_request(0xFF, 0xFFFFFFFF) + send_length(0xFFFFFF) + announce() + sent(),
    # Replies of the wrong size and failures in the handshake.
    "empty-devinfo": sent() + reply(b""),
    "short-wavinfo": sent() + reply(b"X") + sent() + reply(wav_info()[:23]),
    "long-wavinfo": sent() + reply(b"X") + sent() + reply(wav_info() + b"\x00"),
    "devinfo-timeout": sent() + failure(TIMEOUT),
    "unplugged-in-handshake": sent() + reply(b"X") + failure(NO_DEVICE),
    "short-phrase-reply": handshake(wav_info()) + bytes([0]) + sent() + reply(b"\x00" * 7),
    # Counts larger than the transfer asked for.
    "overlong-counts": handshake(wav_info(block=100)) + phrase_request(0, 250) + blocks([bytes([COUNT, 0xFF, 0xFF])] * 3)
    + send_length(250) + announce() + blocks([bytes([COUNT, 0xFF, 0x7F])] * 3),
}

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
for name, script in seeds.items():
    with open(os.path.join(folder, name), "wb") as file:
        file.write(script)
