" Vim compiler file for the TXL compiler: ":compiler txl", then ":make"
" compiles the current file and fills the quickfix list from the compiler's
" -G diagnostics (FILE:LINE:COLUMN: error N: TEXT, and notes).
if exists("current_compiler")
  finish
endif
let current_compiler = "txl"

if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif

CompilerSet makeprg=compile\ -G\ %:S
CompilerSet errorformat=%f:%l:%c:\ %trror\ %n:\ %m,%f:%l:%c:\ %tarning\ %n:\ %m,%f:%l:%c:\ %tote:\ %m,%-G%.%#
