" txltest scenario files: NAME.test with a "scenario" line.
autocmd BufRead,BufNewFile *.test if search('^\s*scenario\>', 'nw') | setfiletype txltest | endif
