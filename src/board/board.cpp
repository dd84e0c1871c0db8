// Board access: byte writes, board commands, the unlock sequence, typed values.
