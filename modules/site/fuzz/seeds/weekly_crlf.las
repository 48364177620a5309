[Main]
Version=256
Immediate=0
Active=1
Time=1767607200
RepeatIncrement=1
RepeatType=2
Remote=0
ActivityType=3
SaveAsFileType=0
Memorized=Weekly
Server=
SetName=SAMPLE
SetExtension=wlp
SetDescription=Bundled sample log
SaveAsFilename=/srv/reports/week.htm
SaveAsUsername=ann
SaveAsPassword=plain
