" Vim syntax file
" Language: TXL, the channel programs of TXL serial communication modules
" The reserved words are those of the compiler's keyword table; a test
" (tests/docs/check_editors.py) keeps this file in step with it.

if exists("b:current_syntax")
  finish
endif

syn case ignore

" Statements and the words that belong to them.
syn keyword txlStatement GOTO GOSUB RETURN STOP TRANSMIT WAIT DELAY TRANSLATE
syn keyword txlStatement SET CLEAR TOGGLE RTS READ WRITE PRINT PROGRAM
syn keyword txlStatement ON RECEIVE TIMEOUT CHANGE
syn keyword txlConditional IF THEN ELSE ENDIF
syn keyword txlRepeat FOR TO DOWNTO STEP NEXT WHILE WEND REPEAT UNTIL DO

" Module settings and their named values.
syn keyword txlSetting BAUD DATA PARITY CAPITALIZE DEBUG DUPLEX MODE MULTIDROP LIGHT TIMER
syn keyword txlConstant EVEN ODD NONE HALF FULL SYMAX TXL
syn keyword txlBoolean TRUE FALSE YES NO OFF

syn keyword txlOperator AND OR XOR NOT

" Values the module supplies, and the built-in functions.
syn keyword txlIntrinsic PORT TICK HIGHTICK CTS
syn keyword txlFunction CRC SUM SUMW MIN MAX LRC LRCW CRC16 SWAP CRCAB CHANGED EXPIRED
syn keyword txlFunction ABS FLOAT TRUNC SIN COS TAN ASIN ACOS ATAN SQR SQRT LN EXP LOG POW

" Message formatting functions and the variable width.
syn keyword txlFormat HEX DEC UNS OCT RAW BCD BYTE WORD RWORD BIN TON TOFF IDEC INT FRAC FDP HEXLC
syn keyword txlFormat VARIABLE

syn keyword txlPreProc DEFINE INCLUDE

" Numbers: decimal, with a fraction or an exponent, and X followed by
" hexadecimal digits (XA1 is a number, as for the compiler).
syn match txlNumber "\<\d\+\(\.\d*\)\=\(e[-+]\=\d*\)\="
syn match txlNumber "\<x\x\+"

" Registers R[n] and F[n], bit selectors and the output position $.
syn match txlRegister "\<[rf]\["me=e-1
syn match txlSpecial "\$"

" A label definition: a name directly followed by a colon.
syn match txlLabel "^\s*\a\w*:"me=e-1

" String literals with their escapes: a doubled quote, a backslash and two
" hexadecimal digits, or a backslash and one character.
syn match txlEscape contained +""\|\\\x\x\|\\.+
syn region txlString start=+"+ skip=+""\|\\.+ end=+"+ oneline contains=txlEscape

" Comments run from { to the next }, over lines.
syn region txlComment start="{" end="}" contains=txlTodo
syn keyword txlTodo contained TODO FIXME XXX

hi def link txlStatement Statement
hi def link txlConditional Conditional
hi def link txlRepeat Repeat
hi def link txlSetting Type
hi def link txlConstant Constant
hi def link txlBoolean Boolean
hi def link txlOperator Operator
hi def link txlIntrinsic Identifier
hi def link txlFunction Function
hi def link txlFormat Function
hi def link txlPreProc PreProc
hi def link txlNumber Number
hi def link txlRegister Identifier
hi def link txlSpecial Special
hi def link txlLabel Label
hi def link txlEscape SpecialChar
hi def link txlString String
hi def link txlComment Comment
hi def link txlTodo Todo

let b:current_syntax = "txl"
