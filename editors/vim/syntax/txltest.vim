" Vim syntax file for txltest scenario files: one step a line, # comments.
if exists('b:current_syntax')
  finish
endif

syntax case ignore
syntax match txltestComment "#.*$" contains=@Spell
syntax region txltestString start=+"+ skip=+\\.\|""+ end=+"+ oneline contains=txltestEscape
syntax match txltestEscape "\\\x\x\|\\." contained
syntax match txltestScenario "^\s*scenario\>.*$" contains=txltestComment
syntax keyword txltestStep module load set write state send expect wait cts on join device
syntax keyword txltestWord within for every after receive reply match nothing channel at line stopped symax drop crc refuse silent answer
syntax keyword txltestState running waiting delaying halted faulted
syntax match txltestRegister "\<R\[\?\d\+\]\?\(\.\d\+\)\?"
syntax match txltestTime "\<\d\+\(\.\d\+\)\?\(ms\|s\|min\)\>"
syntax match txltestNumber "\<\(0x\x\+\|\d\+\)\>"

highlight default link txltestComment Comment
highlight default link txltestString String
highlight default link txltestEscape SpecialChar
highlight default link txltestScenario Title
highlight default link txltestStep Statement
highlight default link txltestWord Keyword
highlight default link txltestState Constant
highlight default link txltestRegister Identifier
highlight default link txltestTime Number
highlight default link txltestNumber Number

let b:current_syntax = 'txltest'
