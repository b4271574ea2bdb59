" A real editor, headless, configured as the README says: open the .S, wait
" for ALE's diagnostics from the server, ask for a frame's references and
" for the hints past the mistake, then open the header and see its own.
let s:out = []

function! s:Fail(msg) abort
  call writefile(s:out + ['vim smoke test: ' . a:msg], 'out')
  cquit 1
endfunction

" Wait up to ms for cond, an expression, letting ALE's jobs and timers run.
function! s:Wait(cond, ms) abort
  let l:t = 0
  while !eval(a:cond) && l:t < a:ms
    sleep 20m
    let l:t += 20
  endwhile
  return eval(a:cond)
endfunction

function! s:Ours(buf) abort
  return filter(copy(ale#engine#GetLoclist(a:buf)), {_, v -> v.linter_name is# 'zelto01'})
endfunction

let s:answers = {}
function! s:Ask(buf, id, method, params) abort
  call ale#lsp_linter#SendRequest(a:buf, 'zelto01', [0, a:method, a:params],
  \ {r -> extend(s:answers, {a:id: r})})
endfunction

let s:a = bufnr('')
ALELint
if !s:Wait('len(s:Ours(s:a)) > 0', 20000)
  call s:Fail('no diagnostics: ' . string(ale#engine#GetLoclist(s:a)))
endif
" the mistake on its line, and the header's at its #include, with its note
let s:d = s:Ours(s:a)
if len(s:d) != 2 || s:d[0].lnum != 2 || s:d[0].text !~# 'in h.h:1:2: stack 0 is left'
\ || s:d[0].text !~# 'note: no ''zelto2('' in the text pops stack 0'
\ || s:d[1].lnum != 5 || s:d[1].text !~# 'pops stack 1, which is empty'
  call s:Fail('unexpected diagnostics: ' . string(s:d))
endif

let s:uri = ale#util#ToURI(expand('%:p'))
call s:Ask(s:a, 'refs', 'textDocument/references', {'textDocument': {'uri': s:uri},
\ 'position': {'line': 2, 'character': 2}, 'context': {'includeDeclaration': v:true}})
call s:Ask(s:a, 'hints', 'textDocument/inlayHint', {'textDocument': {'uri': s:uri},
\ 'range': {'start': {'line': 0, 'character': 0}, 'end': {'line': 6, 'character': 0}}})
if !s:Wait('len(s:answers) == 2', 20000)
  call s:Fail('no answers: ' . string(s:answers))
endif
if len(s:answers.refs.result) != 3
  call s:Fail('references of the frame: ' . string(s:answers.refs))
endif
" past the stop, the position after the mistake still resolves
let s:after = filter(copy(s:answers.hints.result), {_, h -> h.position.line == 5})
if len(s:after) != 1 || s:after[0].label[0].value isnot# '= 48'
  call s:Fail('the hint past the mistake: ' . string(s:answers.hints))
endif

split h.h
let s:h = bufnr('')
ALELint
if !s:Wait('len(s:Ours(s:h)) > 0', 20000)
  call s:Fail('no diagnostics on the header: ' . string(ale#engine#GetLoclist(s:h)))
endif
if s:Ours(s:h)[0].text !~# 'as included from a.S:2'
  call s:Fail('the header''s diagnostic: ' . string(s:Ours(s:h)))
endif
" a file below a build directory of a subfolder: its project is the .git's
let s:root = Zelto01Root(bufadd(getcwd() . '/p/src/r.h'))
if s:root isnot# getcwd() . '/p'
  call s:Fail('the root of p/src/r.h: ' . s:root)
endif
call add(s:out, 'vim smoke test: diagnostics, references, a hint past the mistake, the header, the root')
call writefile(s:out, 'out')
qall!
