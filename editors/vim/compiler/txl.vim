" Vim compiler file for the TXL compiler: ":compiler txl", then ":make"
" compiles the current file and fills the quickfix list from the compiler's
" -G diagnostics: FILE:LINE:COLUMN: error N: TEXT (the column left out
" where there is none, the number for the errors that have none), warnings
" and notes alike.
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
" With a column and without (a line only), with a number and without.
CompilerSet errorformat=%f:%l:%c:\ %trror\ %n:\ %m,%f:%l:%c:\ %tarning\ %n:\ %m,%f:%l:%c:\ %trror:\ %m,%f:%l:%c:\ %tote:\ %m
CompilerSet errorformat+=%f:%l:\ %trror\ %n:\ %m,%f:%l:\ %tarning\ %n:\ %m,%f:%l:\ %trror:\ %m,%f:%l:\ %tote:\ %m
CompilerSet errorformat+=%-G%.%#
