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

" The installed compiler is txlc; the build tree's is build/bin/compile.
let s:program = executable("txlc") ? "txlc" : "compile"
execute "CompilerSet makeprg=" . s:program . "\\ -G\\ %:S"
CompilerSet errorformat=%f:%l:%c:\ %trror\ %n:\ %m,%f:%l:%c:\ %tarning\ %n:\ %m,%f:%l:%c:\ %tote:\ %m,%-G%.%#
