" TXL channel programs: sources end in .txl (any letter case).
autocmd BufRead,BufNewFile *.txl,*.TXL,*.Txl setfiletype txl
